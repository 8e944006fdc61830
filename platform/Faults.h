// Fault injection into the platform's files, for tests only. It exists in
// the fault-enabled build of the platform library (CMake target
// trelan_platform_faults, compiled with TRELAN_FAULT_INJECTION), which the
// test executables link; the program and the tools link the plain library,
// which has none of this, so a call from them does not link.
//
// Every read, write, flush and length change of any CFile is counted; a
// planned fault fails the Nth such operation with a cause, or stops the
// process after the Nth change (write, length change, delete or rename).
//
// The power-cut modes model what the disk holds when the power goes: only
// what was flushed. A file's writes and length changes since its last
// Flush are lost (PowerCut: all of them; PowerCutRandom: a random subset
// chosen from the seed, kept in their order; PowerCutPages and
// PowerCutSectors: each 4 KiB page or 512-byte sector that an unflushed
// write touched holds, by the seed, its new bytes or its old ones, and the
// file's length is its new or its old one), and a create, rename or
// delete is undone unless FlushFolder of its folder followed it. A file
// whose name reached the disk but whose data never did is empty. Every file
// that exists in a folder when the model first meets the folder counts as
// on the disk. At the cut the files are put back into that state at once,
// and the run then goes on as after a Freeze stop.
#pragma once

#include <cstdint>
#include <string>

namespace trelan::faults {

enum class Op { Read, Write, Flush, SetLength };

// Fails operations number first .. first + times - 1 of kind op (counted from
// 1 after the call) with cause.
void FailNth(Op op, int first, int32_t cause, int times = 1);

// What happens when the process "stops" after a change.
enum class StopMode {
  Exit,            // _exit(kStopExitCode) at once
  Freeze,          // every later write, flush, length change, rename and
                   // delete is dropped, and SimulatedStop is thrown, as if
                   // the process had ended there
  PowerCut,        // the power goes: every unflushed change is lost, then Freeze
  PowerCutRandom,  // as PowerCut, but a seeded random subset of the
                   // unflushed writes reaches the disk
  PowerCutPages,   // as PowerCut, but each dirty 4 KiB page of a file is
                   // written or not (seeded), and so is its new length
  PowerCutSectors, // the same with 512-byte sectors
};
constexpr int kPageBytes = 4096;
constexpr int kSectorBytes = 512;
// True for the modes that cut the power (all but Exit and Freeze).
bool IsPowerCut(StopMode mode);
constexpr int kStopExitCode = 86;
struct SimulatedStop {};

// Stops after change n (counted from 1 after the call). With a power-cut
// mode the model starts following the files at once; n <= 0 then cuts
// nowhere by itself, so that a test can call CutPower where it likes.
void StopAfterWrite(int n, StopMode mode, uint32_t seed = 0);

// Cuts the power now (REQUIRES: a power-cut mode is planned): the files
// become what the disk holds, and later changes are dropped as after a stop.
void CutPower();

// Makes FreeSpace (platform/Folder.h) answer at most bytes, as on a disk
// that is that close to full; a negative value removes the limit.
void LimitFreeSpace(int64_t bytes);

// True once a Freeze stop or a power cut has happened (until Reset).
bool Stopped();
// Number of changes since the last Reset or StopAfterWrite.
int WriteCount();
// Number of file and folder flushes since the last Reset or StopAfterWrite.
int FlushCount();
// Removes every planned fault and the stop, forgets the model and zeroes
// the counters.
void Reset();

// The calls CFile makes in the fault-enabled build; host paths are UTF-8.
namespace hook {

// The cause planned for this operation, or 0.
int32_t Check(Op op);
// Counts one change; stops or cuts the power when planned.
void AfterChange();
// Counts one flush.
void AfterFlush();
// Before open: the folder of path is known to the model before a file can
// be created in it. After: a file the model has not met is a new, empty one.
void BeforeOpen(const std::string& path);
void AfterOpen(int fd);
// Before and after a write or length change of the open file fd.
void BeforeChange(int fd, const std::string& path);
void Wrote(int fd, uint64_t offset, const void* data, uint32_t count);
void Resized(int fd, uint64_t length);
// A flush of fd. True: the test build leaves the real fsync out, since
// only the model's flush can be seen by a test.
bool Synced(int fd);
// Around a delete of path, and around a rename from -> to.
void BeforeUnlink(const std::string& path);
void AfterUnlink();
void BeforeRename(const std::string& from, const std::string& to);
void AfterRename();
// A flush of a folder; true as for Synced, false when it does not exist.
bool FolderSynced(const std::string& folder);
// The free space FreeSpace reports, given what the disk reports.
int64_t FreeSpace(int64_t real);

}  // namespace hook

}  // namespace trelan::faults
