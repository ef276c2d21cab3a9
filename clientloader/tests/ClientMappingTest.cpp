// The mapping and the claim against real DLLs under Wine: the stand-ins in bin/sim, a stray client
// in bin/planted and its 32-bit x86 build in bin/planted-x86. The claim is process-wide, so every
// case gives it up again at its end.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ClientMapping.h"

namespace fennor::clientloader {
namespace {

// Reads the running program's full path into a MAX_PATH buffer, shrinks the string to the returned
// length, and keeps what comes before the last backslash, so there is no trailing separator.
std::wstring BinFolder() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return self.substr(0, self.find_last_of(L'\\'));
}

// Each folder is built once, at static initialisation, from the program's own folder, so no case
// depends on the current folder, which one case changes.
const std::wstring kBin = BinFolder();
const std::wstring kSim = kBin + L"\\sim";
const std::wstring kPlanted = kBin + L"\\planted";
const std::wstring kPlantedX86 = kBin + L"\\planted-x86";
// Never loaded: giving the claim up is always allowed.
const std::wstring kNoAddon = kBin + L"\\no-such-addon.node";

std::vector<std::wstring> Mapped(const wchar_t* name) { return LoadedModulesNamed(name); }

// A scratch folder inside the build tree holding copies of some of the stand-ins' files.
class ScratchClient {
 public:
  // Widens the ASCII name unit by unit into the folder suffix, creates the folder, and copies each
  // listed file from kSim; CopyFileW with FALSE overwrites an existing copy.
  ScratchClient(const char* name, const std::vector<std::wstring>& files)
      : folder_(kBin + L"\\clientloader-scratch-" + std::wstring(name, name + strlen(name))) {
    CreateDirectoryW(folder_.c_str(), nullptr);
    for (const std::wstring& file : files) {
      CopyFileW((kSim + L"\\" + file).c_str(), (folder_ + L"\\" + file).c_str(), FALSE);
    }
  }
  // Deletes both client file names whatever was copied in, including the OrloApi.dll the x86 case
  // adds itself, so the folder is empty when RemoveDirectoryW runs.
  ~ScratchClient() {
    for (const wchar_t* file : {L"OrloApi.dll", L"KestrineAllocator.dll"}) {
      DeleteFileW((folder_ + L"\\" + file).c_str());
    }
    RemoveDirectoryW(folder_.c_str());
  }
  ScratchClient(const ScratchClient&) = delete;
  ScratchClient& operator=(const ScratchClient&) = delete;
  const std::wstring& Folder() const { return folder_; }

 private:
  std::wstring folder_;
};

class ClientMappingTest : public ::testing::Test {
 protected:
  // The claim and the mapped modules are process-wide, so anything a case left behind would change
  // this case's outcome; stop before running instead of reporting a misleading failure.
  void SetUp() override {
    ASSERT_TRUE(Mapped(L"OrloApi.dll").empty()) << "a case before this one left a client mapped";
    ASSERT_TRUE(Mapped(L"KestrineAllocator.dll").empty());
  }
  void TearDown() override {
    // Gives up the claim under every key the cases use and under no key. kNoAddon is never loaded,
    // so the holder's release goes through, and a key that holds nothing is simply refused.
    for (const char* key : {"a", "b", "sim"}) ReleaseClaim(std::string(key), kNoAddon);
    ReleaseClaim(std::nullopt, kNoAddon);
    EXPECT_TRUE(Mapped(L"OrloApi.dll").empty()) << "giving the claim up unmaps the client";
    EXPECT_TRUE(Mapped(L"KestrineAllocator.dll").empty());
  }
};

TEST_F(ClientMappingTest, MapsTheFolderByFullPathWhateverTheCurrentFolderHolds) {
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  ASSERT_TRUE(SetCurrentDirectoryW(kPlanted.c_str()));
  const ClaimResult result = ClaimClient(std::string("sim"), "the simulator", kSim);
  // Put back before any assertion, because an ASSERT returns early and would leave later cases
  // running in the planted folder.
  SetCurrentDirectoryW(before);

  ASSERT_EQ(result.status, ClaimStatus::kClaimed);
  EXPECT_EQ(result.files, (std::vector<std::wstring>{kSim + L"\\KestrineAllocator.dll",
                                                      kSim + L"\\OrloApi.dll"}));
  for (const wchar_t* name : {L"OrloApi.dll", L"KestrineAllocator.dll"}) {
    const std::vector<std::wstring> mapped = Mapped(name);
    ASSERT_EQ(mapped.size(), 1u) << "exactly one " << name;
    EXPECT_TRUE(IsSameFile(mapped[0], kSim + L"\\" + name));
  }
  // A load by bare name, as an import is resolved, now finds the folder's client.
  const HMODULE byName = GetModuleHandleW(L"OrloApi.dll");
  const HMODULE byPath = GetModuleHandleW((kSim + L"\\OrloApi.dll").c_str());
  EXPECT_NE(byName, nullptr);
  EXPECT_EQ(byName, byPath);
}

// A stray copy loaded first by full path makes the claim refuse with kConflict, naming that file,
// before the allocator is mapped.
TEST_F(ClientMappingTest, ASameNamedDllMappedFromElsewhereIsNamedAndNothingIsMapped) {
  const HMODULE stray = LoadLibraryW((kPlanted + L"\\OrloApi.dll").c_str());
  ASSERT_NE(stray, nullptr);
  const ClaimResult result = ClaimClient(std::string("sim"), "the simulator", kSim);
  EXPECT_EQ(result.status, ClaimStatus::kConflict);
  EXPECT_EQ(result.name, L"OrloApi.dll");
  EXPECT_TRUE(IsSameFile(result.file, kPlanted + L"\\OrloApi.dll"));
  EXPECT_TRUE(Mapped(L"KestrineAllocator.dll").empty()) << "the refusal maps nothing";
  // Once the stray is freed, the name is free again; since the refusal kept nothing, the same
  // key's retry is a fresh claim.
  FreeLibrary(stray);
  // Not claimed: another client may still be.
  EXPECT_EQ(ClaimClient(std::string("sim"), "the simulator", kSim).status, ClaimStatus::kClaimed);
}

// name serves as both the scratch folder suffix and the instance's test name; failing and error
// are what the refusal must report.
struct MapFailureCase {
  const char* name;
  std::vector<std::wstring> files;  // copied from the stand-ins into the scratch folder
  const wchar_t* failing;
  DWORD error;
};
void PrintTo(const MapFailureCase& c, std::ostream* out) { *out << c.name; }

class MapFailure : public ClientMappingTest, public ::testing::WithParamInterface<MapFailureCase> {};

// Each folder lacks one file, and the claim must report it by name and full path with
// ERROR_MOD_NOT_FOUND. A claim under another key then succeeds only if the failed one kept
// nothing.
TEST_P(MapFailure, NamesTheFileAndLeavesNothingMapped) {
  const MapFailureCase& c = GetParam();
  const ScratchClient client(c.name, c.files);
  const ClaimResult result = ClaimClient(std::string("a"), "folder a", client.Folder());
  EXPECT_EQ(result.status, ClaimStatus::kMapFailed);
  EXPECT_EQ(result.name, c.failing);
  EXPECT_EQ(result.file, client.Folder() + L"\\" + c.failing);
  EXPECT_EQ(result.error, c.error);
  EXPECT_FALSE(SystemMessage(result.error).empty());
  EXPECT_TRUE(Mapped(L"KestrineAllocator.dll").empty()) << "released after the failure";
  // Nothing was claimed.
  EXPECT_EQ(ClaimClient(std::string("b"), "folder b", kSim).status, ClaimStatus::kClaimed);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, MapFailure,
    ::testing::Values(
        MapFailureCase{"NoAllocator", {L"OrloApi.dll"}, L"KestrineAllocator.dll",
                       ERROR_MOD_NOT_FOUND},
        MapFailureCase{"NoClient", {L"KestrineAllocator.dll"}, L"OrloApi.dll",
                       ERROR_MOD_NOT_FOUND}),
    [](const ::testing::TestParamInfo<MapFailureCase>& info) { return std::string(info.param.name); });

// A working allocator sits beside an OrloApi.dll built for the other processor; the loader's
// ERROR_BAD_EXE_FORMAT must come through unchanged, and the allocator must not stay mapped.
TEST_F(ClientMappingTest, AClientBuiltForX86FailsWithTheLoadersFormatError) {
  const ScratchClient client("x86", {L"KestrineAllocator.dll"});
  ASSERT_TRUE(CopyFileW((kPlantedX86 + L"\\OrloApi.dll").c_str(),
                        (client.Folder() + L"\\OrloApi.dll").c_str(), FALSE));
  const ClaimResult result = ClaimClient(std::string("a"), "folder a", client.Folder());
  EXPECT_EQ(result.status, ClaimStatus::kMapFailed);
  EXPECT_EQ(result.name, L"OrloApi.dll");
  EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  EXPECT_TRUE(Mapped(L"KestrineAllocator.dll").empty());
}

// The explicit length 12 keeps the NUL and the eleven units after it (a backslash, two dots, a
// backslash, planted); the whole name must be refused with ERROR_INVALID_NAME.
TEST_F(ClientMappingTest, AFolderNameWithANulIsRefusedNotCut) {
  // Cut at the NUL, this would be the simulator's folder.
  const ClaimResult result =
      ClaimClient(std::string("a"), "folder a", kSim + std::wstring(L"\0\\..\\planted", 12));
  EXPECT_EQ(result.status, ClaimStatus::kBadFolder);
  EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_TRUE(Mapped(L"OrloApi.dll").empty());
}

// When the holder's key asks again, it gets kAlreadyHeld with its two files; another key or no key
// gets kOtherClient, with via set to the holder's description.
TEST_F(ClientMappingTest, OneClientPerProcess) {
  ASSERT_EQ(ClaimClient(std::string("a"), "folder a", kSim).status, ClaimStatus::kClaimed);
  const ClaimResult same = ClaimClient(std::string("a"), "folder a again", kSim);
  EXPECT_EQ(same.status, ClaimStatus::kAlreadyHeld);
  EXPECT_EQ(same.files.size(), 2u);
  for (const std::optional<std::string>& other :
       {std::optional<std::string>("b"), std::optional<std::string>()}) {
    const ClaimResult refused = ClaimClient(other, "another client", kPlanted);
    EXPECT_EQ(refused.status, ClaimStatus::kOtherClient);
    EXPECT_EQ(refused.via, "folder a");
  }
  EXPECT_TRUE(Mapped(L"OrloApi.dll").size() == 1 && IsSameFile(Mapped(L"OrloApi.dll")[0],
                                                                 kSim + L"\\OrloApi.dll"))
      << "the refused claims mapped nothing";
  EXPECT_FALSE(ReleaseClaim(std::string("b"), kNoAddon)) << "only the holder's key gives it up";
}

// A claim without a folder takes the process-wide slot and maps nothing, yet still blocks a later
// folder claim.
TEST_F(ClientMappingTest, TheSystemSearchClaimsWithoutMapping) {
  const ClaimResult result = ClaimClient(std::nullopt, "the system's DLL search", std::nullopt);
  EXPECT_EQ(result.status, ClaimStatus::kClaimed);
  EXPECT_TRUE(result.files.empty());
  EXPECT_TRUE(Mapped(L"OrloApi.dll").empty());
  EXPECT_EQ(ClaimClient(std::string("a"), "folder a", kSim).status, ClaimStatus::kOtherClient);
}

TEST_F(ClientMappingTest, TheClaimStaysWhileTheAddonIsLoaded) {
  ASSERT_EQ(ClaimClient(std::string("a"), "folder a", kSim).status, ClaimStatus::kClaimed);
  // This program stands in for the loaded addon: any module that is mapped.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // ReleaseClaim refuses while the given module is mapped, so the claim stays and key b is still
  // turned away.
  EXPECT_FALSE(ReleaseClaim(std::string("a"), self));
  EXPECT_EQ(ClaimClient(std::string("b"), "folder b", kPlanted).status, ClaimStatus::kOtherClient);
}

// Of sixteen threads, half claim key sim on kSim and half claim key a on kPlanted; exactly one may
// get kClaimed, and each DLL name ends up mapped once.
TEST_F(ClientMappingTest, ThreadsRacingForTheClaimGetOneClient) {
  constexpr int kThreads = 16;
  std::atomic<int> ready{0};
  std::vector<ClaimStatus> statuses(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each thread counts itself in and spins until all have started, so the claims overlap
      // instead of running in turn.
      ++ready;
      while (ready.load() < kThreads) {
      }
      const bool sim = i % 2 == 0;
      statuses[i] = ClaimClient(std::string(sim ? "sim" : "a"), sim ? "sim" : "planted",
                                sim ? kSim : kPlanted)
                        .status;
    });
  }
  for (std::thread& thread : threads) thread.join();
  int claimed = 0;
  for (const ClaimStatus status : statuses) {
    if (status == ClaimStatus::kClaimed) ++claimed;
    EXPECT_TRUE(status == ClaimStatus::kClaimed || status == ClaimStatus::kAlreadyHeld ||
                status == ClaimStatus::kOtherClient);
  }
  EXPECT_EQ(claimed, 1);
  EXPECT_EQ(Mapped(L"OrloApi.dll").size(), 1u);
  EXPECT_EQ(Mapped(L"KestrineAllocator.dll").size(), 1u);
}

// MappedElsewhere compares files, not spellings: kSim with a dot-dot step and a trailing separator
// is the same folder, while a copy from kPlanted is reported.
TEST_F(ClientMappingTest, MappedElsewhereNamesAStrayCopyLoadedBesideTheClient) {
  ASSERT_EQ(ClaimClient(std::string("sim"), "the simulator", kSim).status, ClaimStatus::kClaimed);
  EXPECT_FALSE(MappedElsewhere(kSim)) << "only the folder's own files are mapped";
  EXPECT_FALSE(MappedElsewhere(kSim + L"\\..\\sim\\")) << "the same folder, spelled otherwise";
  // The stray copy loaded by full path beside it, as an import resolved elsewhere would be.
  const HMODULE stray = LoadLibraryW((kPlanted + L"\\OrloApi.dll").c_str());
  ASSERT_NE(stray, nullptr);
  const std::optional<MappedFile> other = MappedElsewhere(kSim);
  // Freed before the assertions, so a failure cannot leave the stray loaded for the next case's
  // SetUp check.
  FreeLibrary(stray);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->name, L"OrloApi.dll");
  EXPECT_TRUE(IsSameFile(other->file, kPlanted + L"\\OrloApi.dll"));
}

TEST(IsSameFile, TellsOneFileFromAnotherOfTheSameName) {
  const std::wstring file = kSim + L"\\OrloApi.dll";
  std::wstring upper = file;
  for (wchar_t& c : upper) c = towupper(c);
  std::wstring slashes = file;
  for (wchar_t& c : slashes) c = c == L'\\' ? L'/' : c;
  EXPECT_TRUE(IsSameFile(file, upper));
  EXPECT_TRUE(IsSameFile(file, slashes));
  EXPECT_TRUE(IsSameFile(file, kSim + L"\\..\\sim\\OrloApi.dll"));
  EXPECT_TRUE(IsSameFile(file, L"\\\\?\\" + file));
  EXPECT_FALSE(IsSameFile(file, kPlanted + L"\\OrloApi.dll"));
  EXPECT_FALSE(IsSameFile(file, kSim + L"\\NoSuch.dll"));
}

}  // namespace
}  // namespace fennor::clientloader
