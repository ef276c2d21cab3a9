#include "ClientMapping.h"

#include <windows.h>
#include <psapi.h>

#include <stdexcept>
#include <tuple>
#include <utility>

#include "common/Text.h"
#include "common/Win32Error.h"
#include "common/Win32Handle.h"

namespace fennor::clientloader {
namespace {

// The process's claim. Allocated once and never freed: it must outlive every environment, and a
// destructor at process exit could run while another thread is stopped inside the lock.
struct Claim {
  std::optional<std::string> key;
  std::string via;
  std::vector<HMODULE> held;  // this module's own references to the mapped DLLs
  std::vector<std::wstring> files;
};
SRWLOCK claimLock = SRWLOCK_INIT;
Claim* claim = nullptr;

class ClaimGuard {
 public:
  ClaimGuard() { AcquireSRWLockExclusive(&claimLock); }
  ~ClaimGuard() { ReleaseSRWLockExclusive(&claimLock); }
  ClaimGuard(const ClaimGuard&) = delete;
  ClaimGuard& operator=(const ClaimGuard&) = delete;
};

bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring_view BaseName(std::wstring_view path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

std::wstring ModuleFileName(HMODULE module) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::wstring();  // unloaded meanwhile
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    if (name.size() >= 32768) return std::wstring();
    name.resize(name.size() * 2);
  }
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::wstring();
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return std::wstring();
  full.resize(length);
  return full;
}

using FileId = std::tuple<DWORD, DWORD, DWORD>;

std::optional<FileId> IdOf(const std::wstring& path) {
  // No access asked for: attributes only, so even a file mapped as an image opens.
  const ScopedHandle file(CreateFileW(path.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.IsValid()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.Get(), &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The record lives in this module's statics, and node unloads an addon that only a Worker loaded
// when that Worker ends: pinned, the module (and the claim) stays for the life of the process.
void PinThisModule() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCWSTR>(&PinThisModule), &self)) {
    throw std::runtime_error(CallFailed("GetModuleHandleExW", GetLastError()));
  }
}

void FreeAll(std::vector<HMODULE>& modules) {
  while (!modules.empty()) {
    FreeLibrary(modules.back());
    modules.pop_back();
  }
}

std::wstring WithoutTrailingSeparators(std::wstring folder) {
  // "C:\" keeps its separator: without it the name means the drive's current folder.
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

// The full paths of the folder's client DLLs, in mapping order; empty when the folder has no full
// path.
std::vector<std::wstring> ClientFiles(const std::wstring& folder) {
  // The Windows calls would read only up to a NUL: another folder than the one asked for.
  if (folder.find(L'\0') != std::wstring::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  const std::wstring full = FullPath(folder);
  if (full.empty()) return {};
  const std::wstring base = WithoutTrailingSeparators(full);
  const std::wstring separator = base.back() == L'\\' ? L"" : L"\\";
  std::vector<std::wstring> files;
  for (const wchar_t* name : kClientLibraryNames) files.push_back(base + separator + name);
  return files;
}

std::optional<MappedFile> OtherMappedFile(const std::vector<std::wstring>& files) {
  for (size_t i = 0; i < files.size(); ++i) {
    for (std::wstring& loaded : LoadedModulesNamed(kClientLibraryNames[i])) {
      if (!IsSameFile(loaded, files[i])) return MappedFile{kClientLibraryNames[i], std::move(loaded)};
    }
  }
  return std::nullopt;
}

ClaimResult Conflict(MappedFile other) {
  ClaimResult result;
  result.status = ClaimStatus::kConflict;
  result.name = std::move(other.name);
  result.file = std::move(other.file);
  return result;
}

ClaimResult MapFolder(const std::wstring& folder, std::vector<HMODULE>& held) {
  ClaimResult result;
  result.files = ClientFiles(folder);
  if (result.files.empty()) {
    result.status = ClaimStatus::kBadFolder;
    result.error = GetLastError();
    return result;
  }
  // A DLL of the same name mapped from elsewhere would stay: the client cannot be this folder's.
  if (auto other = OtherMappedFile(result.files)) return Conflict(std::move(*other));
  for (size_t i = 0; i < result.files.size(); ++i) {
    // The client's own imports come from its folder or the system folders: never from the
    // current folder or PATH, where a stray copy could sit.
    const HMODULE module = LoadLibraryExW(result.files[i].c_str(), nullptr,
                                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                                              LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr) {
      result.status = ClaimStatus::kMapFailed;
      result.error = GetLastError();
      result.name = kClientLibraryNames[i];
      result.file = result.files[i];
      FreeAll(held);
      return result;
    }
    held.push_back(module);
  }
  // Mapping one may have brought in a same-named DLL from elsewhere (the client's own imports).
  if (auto other = OtherMappedFile(result.files)) {
    FreeAll(held);
    return Conflict(std::move(*other));
  }
  result.status = ClaimStatus::kClaimed;
  return result;
}

}  // namespace

std::vector<std::wstring> LoadedModulesNamed(std::wstring_view name) {
  std::vector<HMODULE> modules(512);
  for (;;) {
    const DWORD bytes = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
    DWORD needed = 0;
    if (!K32EnumProcessModules(GetCurrentProcess(), modules.data(), bytes, &needed)) {
      throw std::runtime_error(CallFailed("EnumProcessModules", GetLastError()));
    }
    if (needed <= bytes) {
      modules.resize(needed / sizeof(HMODULE));
      break;
    }
    modules.resize(needed / sizeof(HMODULE) + 64);
  }
  std::vector<std::wstring> found;
  for (const HMODULE module : modules) {
    std::wstring file = ModuleFileName(module);
    if (!file.empty() && EqualIgnoringCase(BaseName(file), name)) found.push_back(std::move(file));
  }
  return found;
}

std::optional<MappedFile> MappedElsewhere(const std::wstring& folder) {
  const std::vector<std::wstring> files = ClientFiles(folder);
  if (files.empty()) throw std::runtime_error(CallFailed("GetFullPathNameW", GetLastError()));
  return OtherMappedFile(files);
}

bool IsSameFile(const std::wstring& a, const std::wstring& b) {
  const std::optional<FileId> idA = IdOf(a);
  const std::optional<FileId> idB = IdOf(b);
  if (idA && idB) return *idA == *idB;
  const std::wstring fullA = FullPath(a);
  const std::wstring fullB = FullPath(b);
  return !fullA.empty() && EqualIgnoringCase(fullA, fullB);
}

ClaimResult ClaimClient(const std::optional<std::string>& key, const std::string& via,
                        const std::optional<std::wstring>& folder) {
  const ClaimGuard guard;
  ClaimResult result;
  if (claim != nullptr) {
    if (claim->key == key) {
      result.status = ClaimStatus::kAlreadyHeld;
      result.files = claim->files;
    } else {
      result.status = ClaimStatus::kOtherClient;
      result.via = claim->via;
    }
    return result;
  }
  PinThisModule();
  std::vector<HMODULE> held;
  if (folder) {
    result = MapFolder(*folder, held);
    if (result.status != ClaimStatus::kClaimed) return result;
  }
  claim = new Claim{key, via, std::move(held), result.files};
  return result;
}

bool ReleaseClaim(const std::optional<std::string>& key, const std::wstring& addonPath) {
  const ClaimGuard guard;
  if (claim == nullptr || claim->key != key) return false;
  for (const std::wstring& loaded : LoadedModulesNamed(BaseName(addonPath))) {
    if (IsSameFile(loaded, addonPath)) return false;
  }
  FreeAll(claim->held);
  delete claim;
  claim = nullptr;
  return true;
}

std::wstring SystemMessage(DWORD error) {
  struct LocalText {
    wchar_t* text = nullptr;
    ~LocalText() {
      if (text != nullptr) LocalFree(text);
    }
  } buffer;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer.text), 0, nullptr);
  std::wstring text;
  if (length != 0 && buffer.text != nullptr) text.assign(buffer.text, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace fennor::clientloader
