// Fetching data updates: list the server's database folder, take the
// archives of the current series the device has not applied yet, fetch
// them all, then unpack and apply each in ascending name order, and store
// the new position only when every one of them was applied.
#include <vector>

#include "data/CfgFiles.h"
#include "ftp/FtpSession.h"
#include "platform/CFile.h"
#include "platform/Ui.h"
#include "sync/TrelanDoc.h"
#include "sync/UpdateSeries.h"

namespace trelan {

bool CTrelanDoc::DownloadData() {
  CWaitCursor wait;
  bool taken = false;
  try {
    const LocalCfgRec& local = cfg_.local;
    FtpSession session;
    session.Connect(FieldText(local.ftpAddress), FieldText(local.ftpUser), FieldText(local.ftpPassword), 1,
                    local.ftpPort);
    const MPath dataFolder(FieldText(local.ftpDataFolder), MPath::kServerSeparator);
    std::vector<std::u16string> listing;
    session.ListFolder(dataFolder, listing);

    UpdateSelection sel = SelectUpdates(listing, local.updSeries, local.updNext);
    if (!sel.names.empty()) {
      taken = true;
      const std::u16string folder = MFile::ProgramFolder();
      session.GetFiles(MPath(folder), dataFolder, sel.names);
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
          kupac_.Close();
          roba_.Close();
          // The indexes describe the data files the archive is to replace.
          // Without them an interruption of the apply step leaves no index
          // out of step with its data: the next open makes them again.
          for (const char16_t* index : {KupacTable::kIndexName, RobaTable::kIndexName})
            if (CFile::Exists(MFile::JoinPath(folder, index))) MFile::RemoveIn(folder, index);
          CFile::FlushFolder(folder);
        }
        try {
          ExtractArchive(name);
        } catch (const CException&) {
          // The archive replaced nothing: the tables open again as they were.
          if (base) {
            kupac_.Open();
            roba_.Open();
          }
          throw;
        }
        if (base) {
          kupac_.Open();
          roba_.Open();
        }
        kupac_.ApplyUpdates(base);
        roba_.ApplyUpdates(base);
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
    e.ReportError();
    return false;
  }
  wait.Restore();
  ShowMessage(taken ? u"Preuzimanje podataka je uspešno završeno." : u"Nema novih dopuna podataka.",
              MsgButtons::Ok, MsgIcon::Information);
  return true;
}

}  // namespace trelan
