// Tries the component's command line: creates the component object the way
// the host does, turns the command line on in the settings record (no host
// method or property can) and runs "InitEnv", which returns once a session
// gives "shutdown" or "restart". Before that it tells what the sessions show.
//
// Usage: fonaxis-cli [--telnet-only] [--sip-port N] [--telnet-port N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../../addin/component.h"
#include "../../app/app_settings.h"
#include "../../host/platform_text.h"
#include "../../host/native_api.h"

namespace {

struct Options {
    unsigned front_ends = kCliConsole | kCliTelnet;
    int sip_port = 5060;
    int telnet_port = 0;
};

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--telnet-only") == 0)
            options.front_ends = kCliTelnet;
        else if (std::strcmp(argv[i], "--sip-port") == 0 && i + 1 < argc)
            options.sip_port = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--telnet-port") == 0 && i + 1 < argc)
            options.telnet_port = std::atoi(argv[++i]);
        else
            return false;
    }
    return true;
}

HostString host_text(const char16_t* text) {
    return to_host_text(text);
}

// The host's memory manager: blocks the component hands over are the host's.
class MallocMemory : public IMemoryManager {
public:
    bool AllocMemory(void** block, unsigned long size) override {
        *block = std::malloc(size);
        return *block != nullptr;
    }
    void FreeMemory(void** block) override {
        std::free(*block);
        *block = nullptr;
    }
};

// Events are printed as they come; the component calls nothing else but
// SetEventBufferDepth.
class PrintingConnection : public IAddInDefBase {
public:
    bool ExternalEvent(WCHAR_T*, WCHAR_T* name, WCHAR_T* data) override {
        std::printf("event %s: %s\n", ascii(name).c_str(), ascii(data).c_str());
        return true;
    }
    bool SetEventBufferDepth(long) override { return true; }
    void AddError(unsigned short, const WCHAR_T*, const WCHAR_T*, long) override {}
    void Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) override {}
    void Write(WCHAR_T*, tVariant*) override {}
    void RegisterProfileAs(WCHAR_T*) override {}
    long GetEventBufferDepth() override { return 0; }
    void CleanEventBuffer() override {}
    bool SetStatusLine(WCHAR_T*) override { return true; }
    void ResetStatusLine() override {}

private:
    static std::string ascii(const WCHAR_T* text) {
        std::string out;
        for (; *text; ++text)
            out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
        return out;
    }
};

}  // namespace

// What a session shows at which "log" level: a telnet session shows what
// reaches it at or below its level, the console only what is below it, and
// command output comes at level 0, log lines at 1 to 3.
void print_session_levels(unsigned front_ends) {
    if (front_ends & kCliTelnet)
        std::printf("Telnet sessions show command output at once; \"log 3\" adds the log lines.\n");
    if (front_ends & kCliConsole)
        std::printf("The console shows the prompt, \"?\" and errors at once, command output after "
                    "\"log 1\"; \"log 4\" adds the log lines.\n");
}

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--telnet-only] [--sip-port N] [--telnet-port N]\n",
                     argv[0]);
        return 2;
    }
    MallocMemory memory;
    PrintingConnection connection;
    IComponentBase* object = nullptr;
    if (!GetClassObject(host_text(u"CAddInNative").data(), &object))
        return 1;
    object->Init(&connection);
    object->setMemManager(&memory);
    object->SetLocale(host_text(u"C.UTF-8").data());

    tVariant port{};
    port.vt = VTYPE_I4;
    port.lVal = options.sip_port;
    object->SetPropVal(object->FindProp(host_text(u"Local_port").data()), &port);
    app_settings.cli_enabled = 1;
    app_settings.cli_front_ends = options.front_ends;
    app_settings.cli_telnet_config.port = static_cast<pj_uint16_t>(options.telnet_port);

    print_session_levels(options.front_ends);
    tVariant result{};
    object->CallAsFunc(object->FindMethod(host_text(u"InitEnv").data()), &result, nullptr, 0);
    std::printf("InitEnv returned; shutting the stack down\n");
    object->CallAsProc(object->FindMethod(host_text(u"DestroyEnv").data()), nullptr, 0);
    DestroyObject(&object);
    return 0;
}
