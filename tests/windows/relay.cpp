// relay PROGRAM [ARGS...]: starts PROGRAM with a Windows pipe of its own as
// standard input, copies this relay's standard input into that pipe and ends
// with the program's exit status.  Standard output and standard error are
// handed to the program as they are.
//
// The end-to-end tests run the Windows programs under wine, where a Unix pipe
// given directly as standard input is not a Windows pipe (PeekNamedPipe fails
// on it); through the relay the program sees what a Windows chess interface
// gives it.  When the relay's input ends, the pipe is closed, as an interface
// closes it.
//
// With OSPREY_RELAY_INPUT set in the environment, the program's standard input
// is instead the file or device it names (NUL, a disk file), opened for
// reading, and the relay's own input is not read.
#include <windows.h>

#include <string>

namespace {

HANDLE childInput = nullptr;  // the writing end of the program's pipe

// Quotes one argument so that the C runtime of the program reads it back.
std::wstring quoted(const wchar_t* argument) {
  std::wstring text = L"\"";
  size_t backslashes = 0;
  for (const wchar_t* c = argument; *c; ++c) {
    if (*c == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(*c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += *c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

// Reports a failure of the relay itself on standard error; returns the status.
int complain(const char* text, int status) {
  char line[160];
  const int length = wsprintfA(line, "%s (error %lu)\n", text, GetLastError());
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
  return status;
}

DWORD WINAPI copyInput(void*) {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    for (DWORD done = 0; done < got;) {
      DWORD written = 0;
      if (!WriteFile(childInput, buffer + done, got - done, &written, nullptr)) return 0;  // the program has gone
      done += written;
    }
  }
  CloseHandle(childInput);  // the end of input, passed on
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 2) return complain("usage: relay PROGRAM [ARGS...]", 2);
  std::wstring commandLine;
  for (int i = 1; i < count; ++i) commandLine += (i > 1 ? L" " : L"") + quoted(arguments[i]);

  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  wchar_t inputName[MAX_PATH];
  const bool namedInput = GetEnvironmentVariableW(L"OSPREY_RELAY_INPUT", inputName, MAX_PATH) > 0;
  if (namedInput) {
    readEnd = CreateFileW(inputName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (readEnd == INVALID_HANDLE_VALUE) return complain("relay: the input named cannot be opened", 3);
  } else {
    if (!CreatePipe(&readEnd, &childInput, &inheritable, 0)) return complain("relay: no pipe", 3);
    SetHandleInformation(childInput, HANDLE_FLAG_INHERIT, 0);  // only the reading end goes to the program
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = readEnd;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  // Wine, busy with many programs at once, now and then fails a start that
  // succeeds when tried again.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
      break;
    if (attempt == 3) return complain("relay: the program could not be started", 4);
    Sleep(200);
  }
  CloseHandle(readEnd);
  CloseHandle(child.hThread);

  // The program goes when the relay goes (a test that gives up kills the relay).
  if (HANDLE job = CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    AssignProcessToJobObject(job, child.hProcess);
  }

  if (!namedInput) CloseHandle(CreateThread(nullptr, 0, copyInput, nullptr, 0, nullptr));
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  ExitProcess(status);
}
