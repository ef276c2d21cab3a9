// Which client DLLs this process maps: OrloApi.dll and KestrineAllocator.dll of one folder, by full
// path, before the addon loads. A module that is already loaded under a name satisfies every later
// import of that name, so the addon then binds to these files whatever the current folder and PATH
// hold. The claim on the process's client lives here too: every thread and every environment that
// loads the package through this module asks the same record.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fennor::clientloader {

// Mapped in this order: a client that imports the allocator binds to the one beside it.
inline constexpr const wchar_t* kClientLibraryNames[] = {L"KestrineAllocator.dll", L"OrloApi.dll"};

// Every module of the process whose base name is `name` (without regard to case), by its full path.
std::vector<std::wstring> LoadedModulesNamed(std::wstring_view name);

// The first client DLL mapped under its name from anything but the folder's own file, as
// {name, file}; nullopt when every module of both names is the folder's.
struct MappedFile {
  std::wstring name;
  std::wstring file;
};
std::optional<MappedFile> MappedElsewhere(const std::wstring& folder);

// Whether two paths name one file (the same volume and file index); when either cannot be opened,
// whether the full paths are equal without regard to case.
bool IsSameFile(const std::wstring& a, const std::wstring& b);

enum class ClaimStatus {
  kClaimed,        // this call took the claim (and mapped the folder's DLLs, if it named one)
  kAlreadyHeld,    // the same client was claimed before, by this or another thread
  kOtherClient,    // another client was claimed: `via` says how
  kConflict,       // `name` is already mapped from `file`, which is not the folder's
  kMapFailed,      // LoadLibraryExW on `file` failed with `error`
  kBadFolder,      // the folder is no absolute path (GetFullPathNameW's `error`, 0 if relative)
};

struct ClaimResult {
  ClaimStatus status = ClaimStatus::kClaimed;
  std::string via;                  // kOtherClient
  std::wstring name;                // kConflict, kMapFailed
  std::wstring file;                // kConflict, kMapFailed
  DWORD error = 0;                  // kMapFailed, kBadFolder
  std::vector<std::wstring> files;  // kClaimed, kAlreadyHeld: what is mapped for the claim
};

// Claims the process's client for `key` (nullopt: the system's DLL search, which maps nothing
// here). With a folder, maps its two DLLs by full path, their own imports looked for in that folder
// and the system folders only, never the current folder or PATH. A failure maps nothing: whatever
// this call mapped is released again. `via` describes the claim for later refusals.
ClaimResult ClaimClient(const std::optional<std::string>& key, const std::string& via,
                        const std::optional<std::wstring>& folder);

// Gives the claim for `key` up again after a load that failed, unless `addonPath` is loaded: the
// DLLs mapped for it are released, and another client may be claimed. True when it was given up.
bool ReleaseClaim(const std::optional<std::string>& key, const std::wstring& addonPath);

// The system's text for an error code, without the trailing line break; empty when it has none.
std::wstring SystemMessage(DWORD error);

}  // namespace fennor::clientloader
