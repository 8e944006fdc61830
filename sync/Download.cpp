// Fetching data updates: list the server's database folder, take the
// archives of the current series the device has not applied yet, fetch
// them all, then unpack and apply each in ascending name order, and store
// the new position only when every one of them was applied.
#include <vector>

#include "data/CfgFiles.h"
#include "ftp/FtpSession.h"
#include "platform/CFile.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "sync/FtpConnect.h"
#include "sync/SyncLog.h"
#include "sync/TrelanDoc.h"
#include "sync/UpdateSeries.h"

namespace trelan {

namespace {

// A base archive is applied with the customers and goods tables closed.
// Whatever way that ends (a failed flush or write, an archive refused, an
// opening or an index build that fails), the tables are open again
// afterwards, over the old data files or the new ones, each with an index
// that holds what its data file holds: a step that did not end is undone by
// closing each table and opening it again (the opening makes a damaged or
// missing index anew). No later lookup meets a closed file or a half-made
// index. An opening that fails here too has reported itself; the failure
// that ended the apply step is the one that passes on.
class TablesReopened {
public:
  TablesReopened(KupacTable& kupac, RobaTable& roba) : kupac_(kupac), roba_(roba) {}
  TablesReopened(const TablesReopened&) = delete;
  TablesReopened& operator=(const TablesReopened&) = delete;
  ~TablesReopened() {
    if (done_) return;
    Reopen(kupac_);
    Reopen(roba_);
  }
  // The step ended: both tables are open over the new data files.
  void Done() { done_ = true; }

private:
  template <class Table>
  static void Reopen(Table& table) {
    try {
      table.Close();
      table.Open();
    } catch (const CException&) {
    }
  }

  KupacTable& kupac_;
  RobaTable& roba_;
  bool done_ = false;
};

}  // namespace

bool CTrelanDoc::DownloadData() {
  CWaitCursor wait;
  const std::u16string folder = MFile::ProgramFolder();
  SyncLogEntry log(folder, "download");
  bool taken = false;
  bool seriesListed = true;
  int seriesWanted = 0;
  try {
    // The network half (login, listing, choice, fetch) gets copies of what
    // it needs: in the window it runs on a worker thread.
    const FtpSettings settings = FtpSettings::Of(cfg_.local);
    const int32_t series = cfg_.local.updSeries;
    const int32_t next = cfg_.local.updNext;
    UpdateSelection sel;
    RunTransfer([&] {
      FtpSession session;
      ConnectWith(session, settings);
      const MPath dataFolder(settings.dataFolder, MPath::kServerSeparator);
      std::vector<std::u16string> listing;
      try {
        session.ListFolder(dataFolder, listing);
      } catch (const CFTPException& caught) {
        CFTPException e = caught;
        if (e.reason == CFTPException::folderMissing) e.reason = CFTPException::dataFolderMissing;
        throw e;
      }
      sel = SelectUpdates(listing, series, next);
      // Nothing new is a word of its own only when the folder holds the
      // series at all; a folder without it is most likely the wrong one.
      seriesListed = false;
      for (const std::u16string& entry : listing) {
        ArchiveName a = ParseArchiveName(entry);
        if (a.isArchive && a.series == sel.series) seriesListed = true;
      }
      if (!sel.names.empty()) session.GetFiles(MPath(folder), dataFolder, sel.names);
    });
    seriesWanted = sel.series;
    std::u16string names;
    for (const std::u16string& name : sel.names) names += (names.empty() ? u"" : u" ") + name;
    log.SetSubject(names);
    if (!sel.names.empty()) {
      taken = true;
      const int n = static_cast<int>(sel.names.size());
      for (int k = 0; k < n; ++k) {
        const std::u16string& name = sel.names[k];
        // The fetch reported each archive under its name; applying it is
        // the second, longer half of the work.
        Progress p;
        p.what = u"Primena " + name;
        p.step = k + 1;
        p.steps = n;
        Ui().ReportProgress(p);
        const bool base = ParseArchiveName(name).base;
        if (base) {
          TablesReopened reopened(kupac_, roba_);
          kupac_.Close();
          roba_.Close();
          // The indexes describe the data files the archive is to replace.
          // Without them an interruption of the apply step leaves no index
          // out of step with its data: the next open makes them again. The
          // removals need no flush of their own: the unpacking flushes the
          // folder (with its journal's name) before its first rename, and a
          // power cut before that finds the old data files with their old
          // indexes.
          for (const char16_t* index : {KupacTable::kIndexName, RobaTable::kIndexName})
            if (CFile::Exists(MFile::JoinPath(folder, index))) MFile::RemoveIn(folder, index);
          // A failure from here on leaves the old data files (the archive
          // replaces all of them or none) or the new ones, whole.
          ExtractArchive(name);
          kupac_.Open();
          roba_.Open();
          kupac_.ApplyUpdates(true);
          roba_.ApplyUpdates(true);
          reopened.Done();
        } else {
          ExtractArchive(name);
          kupac_.ApplyUpdates(false);
          roba_.ApplyUpdates(false);
        }
        if (CFile::Exists(MFile::JoinPath(folder, name))) {
          try {
            MFile::RemoveIn(folder, name);
          } catch (const CException&) {
          }
        }
      }
      cfg_.SetUpdateState(sel.series, sel.highest + 1);
      cfg_.Load();
    }
  } catch (const CException& e) {
    wait.Restore();
    const auto* ftp = dynamic_cast<const CFTPException*>(&e);
    if (ftp && ftp->reason == CFTPException::cancelled) log.Cancelled();
    else log.Fail(e.ErrorMessage());
    e.ReportError();
    return false;
  }
  wait.Restore();
  log.Ok();
  if (!taken && !seriesListed) {
    ShowMessage(u"Nema novih dopuna podataka.\nU folderu baze podataka na serveru nema arhiva serije " +
                    WFormat("%02d", seriesWanted) + u": proverite Ftp folder baze podataka.",
                MsgButtons::Ok, MsgIcon::Exclamation);
    return true;
  }
  ShowMessage(taken ? u"Preuzimanje podataka je uspešno završeno." : u"Nema novih dopuna podataka.",
              MsgButtons::Ok, MsgIcon::Information);
  return true;
}

}  // namespace trelan
