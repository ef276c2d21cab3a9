/*
 * Starts the handler executable as a child process and reports its exit code, captured output, run
 * time and whether it had to be killed; it also supplies pipe listeners and temporary files the
 * tests inspect. Run sends stdout and stderr to inheritable temporary files, starts the child
 * suspended, adds it to one shared kill-on-close job before resuming it, waits up to the limit,
 * then reads and deletes the files. RunOpenUrl builds the same quoted command line as the
 * registered open command. PipeListener owns one pipe instance and a reader thread; Received joins
 * that thread before handing out the bytes.
 */
#include "ProgramHarness.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "Base64Encode.h"

namespace fennor::protocolhandler::testing {

namespace {

std::wstring TempDirectory() {
  wchar_t buffer[MAX_PATH + 1] = {};
  // The returned folder ends in a backslash, so callers append a file name directly.
  if (GetTempPathW(MAX_PATH + 1, buffer) == 0) throw std::runtime_error("GetTempPathW failed");
  return buffer;
}

std::string ReadFileBytes(const std::wstring& path) {
  // Write sharing lets the open succeed even while another handle with write access is still open.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW (read) failed");
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

HANDLE CreateInheritableFile(const std::wstring& path) {
  // Inheritable, so the child can use it once CreateProcessW is told to inherit handles.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW (output) failed");
  return file;
}

// Every program a test starts runs in this job, which ends them all when its last handle closes: if
// the test program itself is killed (a ctest time-out), nothing it started lives on.
HANDLE ChildJob() {
  // Created once on first use and never closed, so the job closes only when the test process ends.
  static const HANDLE job = [] {
    const HANDLE created = CreateJobObjectW(nullptr, nullptr);
    if (created == nullptr) throw std::runtime_error("CreateJobObjectW failed");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
      throw std::runtime_error("SetInformationJobObject failed");
    }
    return created;
  }();
  return job;
}

}  // namespace

std::wstring HandlerPath() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  // The handler is expected beside the test executable; everything up to and including the last
  // separator is kept.
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"orlo-protocolhandler.exe";
}

// The process id separates parallel test processes and the atomic counter separates calls within
// one: stem "victim" in process 1234 gives "victim-1234-1", then "victim-1234-2".
std::wstring UniqueName(const wchar_t* stem) {
  static std::atomic<int> counter{0};
  return std::wstring(stem) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++counter);
}

std::wstring Widen(const std::string& utf8) {
  // A zero-length input would make the conversion call fail, so it is handled first; the first
  // call measures, the second fills.
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& text) {
  // Same two-pass measure-then-fill conversion as Widen.
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                      nullptr, nullptr);
  return bytes;
}

std::wstring RedirectFor(const std::wstring& pipeName, const std::wstring& extraQuery) {
  // Backslash and quote are escaped so the name stays one JSON string: a"b becomes
  // {"pipeName":"a\"b"}.
  std::string escaped;  // a JSON string body
  for (char c : Utf8(pipeName)) {
    if (c == '\\' || c == '"') escaped.push_back('\\');
    escaped.push_back(c);
  }
  const std::string state = Base64Encode("{\"pipeName\":\"" + escaped + "\"}");
  // extraQuery is appended unencoded after the state.
  return L"fennortest://signin?code=AbC123&state=" + Widen(state) + extraQuery;
}

namespace {

ProgramRun Run(const std::wstring& commandLine, double limitSeconds, bool standardHandles) {
  const std::wstring stem = TempDirectory() + UniqueName(L"handler-run");
  const std::wstring outPath = stem + L".out";
  const std::wstring errPath = stem + L".err";
  // Without standard handles, null handles are passed and inheritance is turned off.
  const HANDLE out = standardHandles ? CreateInheritableFile(outPath) : nullptr;
  const HANDLE err = standardHandles ? CreateInheritableFile(errPath) : nullptr;

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into its command-line buffer, so it gets a writable NUL-terminated
  // copy.
  std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back(L'\0');

  const auto start = std::chrono::steady_clock::now();
  // Suspended so the child runs no code before it is inside the job.
  const BOOL started =
      CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, standardHandles,
                     CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
  // Captured before the CloseHandle calls can overwrite the error.
  const DWORD startError = GetLastError();
  // The child holds its own inherited copies; closing ours means the files are complete once the
  // child exits.
  if (out != nullptr) CloseHandle(out);
  if (err != nullptr) CloseHandle(err);
  if (!started) throw std::runtime_error("CreateProcessW failed: " + std::to_string(startError));
  // A child that cannot join the job is terminated while still suspended.
  if (!AssignProcessToJobObject(ChildJob(), process.hProcess)) {
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    throw std::runtime_error("AssignProcessToJobObject failed: " + std::to_string(GetLastError()));
  }
  ResumeThread(process.hThread);
  bool killed = false;
  // A timeout or a failed wait both lead to termination; 30 seconds becomes 30000 ms.
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(limitSeconds * 1000)) !=
      WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    // Termination is asynchronous, so the exit code is read only after the process has really
    // ended.
    WaitForSingleObject(process.hProcess, INFINITE);
    killed = true;
  }
  // The time includes process creation and, for a killed run, the kill.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  // A killed run also reports exit code 1, so tests check killed separately.
  ProgramRun run{exitCode, "", "", seconds, killed};
  if (standardHandles) {
    // The bytes as written: a line ends in a bare line feed, never in CR LF.
    run.out = ReadFileBytes(outPath);
    run.err = ReadFileBytes(errPath);
    DeleteFileW(outPath.c_str());
    DeleteFileW(errPath.c_str());
  }
  return run;
}

}  // namespace

ProgramRun RunCommandLine(const std::wstring& commandLine, double limitSeconds) {
  return Run(commandLine, limitSeconds, true);
}

// Output fields stay empty here, and the default time limit applies.
ProgramRun RunWithoutStandardHandles(const std::wstring& commandLine) {
  return Run(commandLine, kRunLimitSeconds, false);
}

ProgramRun RunHandler(const std::wstring& arguments, double limitSeconds) {
  // The path is quoted so spaces in its folder do not split it.
  return RunCommandLine(L"\"" + HandlerPath() + L"\" " + arguments, limitSeconds);
}

ProgramRun RunOpenUrl(const std::wstring& url, double limitSeconds) {
  // The URL goes inside quotes unescaped, so a quote in it ends the argument, as with the
  // registered command.
  return RunHandler(L"--open-url \"" + url + L"\"", limitSeconds);
}

// The instance exists from construction, so a client may open it before the reader thread starts.
PipeListener::PipeListener(const std::wstring& name, DWORD maxInstances, DWORD bufferSize)
    : path_(L"\\\\.\\pipe\\" + name),
      pipe_(CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_DUPLEX,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, maxInstances,
                             bufferSize, bufferSize, 0, nullptr)) {
  if (pipe_ == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipeW failed");
}

PipeListener::~PipeListener() {
  // A reader blocked in ConnectNamedPipe is released by a client that opens and closes at once, so
  // the join returns.
  if (reader_.joinable()) {
    // A reader still waiting for its client gets one that closes at once.
    const HANDLE client = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                      nullptr);
    if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
    reader_.join();
  }
  CloseHandle(pipe_);
}

void PipeListener::AcceptOneInBackground(ReadPace pace) {
  reader_ = std::thread([this, pace] {
    // A client that connected before this call shows up as ERROR_PIPE_CONNECTED and is accepted
    // too.
    if (!ConnectNamedPipe(pipe_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
    std::vector<char> chunk(pace.chunk);
    DWORD got = 0;
    // Reads at most stopAfter bytes in pieces of chunk; with stopAfter 0 nothing is read, and a
    // client that closes ends the loop through a failed ReadFile.
    while (received_.size() < pace.stopAfter) {
      const size_t wanted = std::min<size_t>(chunk.size(), pace.stopAfter - received_.size());
      if (!ReadFile(pipe_, chunk.data(), static_cast<DWORD>(wanted), &got, nullptr)) break;
      received_.append(chunk.data(), got);
      if (pace.pauseMs != 0) Sleep(pace.pauseMs);
    }
    // A listener that stopped early keeps its client connected until the test ends, unless told to
    // drop it now.
    if (received_.size() < pace.stopAfter || pace.disconnectAtStop) DisconnectNamedPipe(pipe_);
  });
}

std::string PipeListener::Received() {
  // Joining first means received_ is read only after the reader thread has finished with it.
  if (reader_.joinable()) reader_.join();
  return received_;
}

VictimFile::VictimFile(const std::string& content)
    : path_(TempDirectory() + UniqueName(L"victim") + L".txt") {
  const HANDLE file =
      CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW (victim) failed");
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
}

VictimFile::~VictimFile() { DeleteFileW(path_.c_str()); }

// Reads the file afresh on each call, showing any change since construction.
std::string VictimFile::Content() const { return ReadFileBytes(path_); }

}  // namespace fennor::protocolhandler::testing
