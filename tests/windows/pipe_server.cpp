// A named pipe server for the file tests: makes \\.\pipe\NAME, prints
// "listening", and prints "client" as soon as a client connects (then lets
// it go) or "no client" once the stop file exists.
// Usage: pipe_server NAME STOP_FILE
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: pipe_server NAME STOP_FILE\n", stderr);
        return 2;
    }
    const std::string name = std::string("\\\\.\\pipe\\") + argv[1];
    HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fputs("no pipe\n", stderr);
        return 1;
    }
    OVERLAPPED waiting{};
    waiting.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool client = false;
    if (!ConnectNamedPipe(pipe, &waiting))
        client = GetLastError() == ERROR_PIPE_CONNECTED;
    std::puts("listening");
    std::fflush(stdout);
    while (!client && GetFileAttributesA(argv[2]) == INVALID_FILE_ATTRIBUTES)
        client = WaitForSingleObject(waiting.hEvent, 100) == WAIT_OBJECT_0;
    std::puts(client ? "client" : "no client");
    std::fflush(stdout);
    if (client)
        DisconnectNamedPipe(pipe);
    else
        CancelIo(pipe);
    CloseHandle(pipe);
    CloseHandle(waiting.hEvent);
    return 0;
}
