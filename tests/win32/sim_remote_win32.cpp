// The simulated converter as a Windows test under Wine sees it: sim_host runs it on Linux and
// links its terminal into the Wine prefix's ports folder, where it is one of the COM ports the
// prefix registers (scripts/wine-run.sh). Each object has a sim_host of its own.

#include "sim_converter.h"
#include "sim_link.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The ports the prefix registers for the simulator; a simulator without a link takes the last.
constexpr int First_Sim_Port = 5;
// Names the prefix registers for the simulator run from COM5 to COM9; a simulator without a link
// takes COM9.
constexpr int Last_Sim_Port = 9;

// The Wine drive Z: is the Linux root.
std::wstring windows_path(const std::string& Unix_Path) {
    // Each byte becomes one wide character and each '/' a backslash, e.g. "/opt/sim_host" becomes
    // "Z:\opt\sim_host".
    std::wstring Path = L"Z:";
    for (char C : Unix_Path)
        Path += C == '/' ? L'\\' : static_cast<wchar_t>(C);
    return Path;
}

// "COMn" for the link the options ask for.
std::string port_name(const std::string& Link) {
    if (Link.empty()) return "COM" + std::to_string(Last_Sim_Port);
    // Only the link's last path component counts: "/any/dir/COM7" gives "COM7", while "COM4" or
    // "COM10" throws.
    const std::string Name = fs::path(Link).filename().string();
    for (int N = First_Sim_Port; N <= Last_Sim_Port; ++N)
        if (Name == "COM" + std::to_string(N)) return Name;
    throw std::invalid_argument("under Wine the simulator can only be COM" + std::to_string(First_Sim_Port) +
                                " to COM" + std::to_string(Last_Sim_Port) + ", not " + Link);
}

// Pairs WSAStartup with WSACleanup; as a member of TImpl it is started before Connect_Host uses
// sockets and cleaned up only after ~TImpl's body has closed the link.
class TWinsock {
public:
    TWinsock() {
        WSADATA Data;
        if (::WSAStartup(MAKEWORD(2, 2), &Data) != 0) throw std::runtime_error("WSAStartup failed");
    }
    ~TWinsock() { ::WSACleanup(); }
};

} // namespace

// Holds the single connection to this object's sim_host and the state its requests share.
struct TSimConverter::TImpl {
    TSimOptions Options;
    std::string Port;
    std::string Slave_Path;
    TWinsock Winsock;
    SOCKET Link = INVALID_SOCKET;
    std::string Received; // what came after the last answer line
    // Mutable so that the const Counters() can refresh it in place.
    mutable TSimCounters Counters;
    // Serialises Request, so a request's answer line is never read by a different caller.
    mutable std::mutex Lock;

    // Port is computed from the member Options, which is declared and initialised first, not from
    // the moved-from Opts. The options line reads: pace, program delay, seed, the terminal's path
    // in the ports folder, the fault count, then five numbers per fault.
    explicit TImpl(TSimOptions Opts) : Options(std::move(Opts)), Port(port_name(Options.Link)) {
        Connect_Host();
        std::ostringstream Line;
        Line << "options " << Options.Pace << ' ' << Options.Program_Delay.count() << ' '
             << Options.Fault_Plan.Seed << ' ' << SW_WINE_PORTS_DIR << '/' << Port << ' '
             << Options.Fault_Plan.Faults.size();
        for (const TSimFault& F : Options.Fault_Plan.Faults)
            Line << ' ' << static_cast<int>(F.Kind) << ' ' << F.First << ' ' << F.Last << ' ' << F.Probability
                 << ' ' << F.Pause.count();
        Request(Line.str());
    }
    ~TImpl() {
        if (Link != INVALID_SOCKET) ::closesocket(Link); // sim_host stops and ends
    }

    // Listens on a loopback port chosen by the system (port 0 from zero-initialisation), reads its
    // number back with getsockname, passes it on sim_host's command line, and waits for sim_host
    // to connect back.
    void Connect_Host() {
        SOCKET Listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // In/out size for getsockname.
        int Size = sizeof Address;
        if (Listener == INVALID_SOCKET ||
            ::bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
            ::listen(Listener, 1) != 0 ||
            ::getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Size) != 0)
            throw std::runtime_error("no loopback port for sim_host");

        // Wine starts a Linux program as it is, without a process handle for it.
        std::wstring Command =
            L"\"" + windows_path(SW_SIM_HOST) + L"\" " + std::to_wstring(ntohs(Address.sin_port));
        // CreateProcessW may write into its command line, so a writable buffer is passed.
        STARTUPINFOW Startup{};
        Startup.cb = sizeof Startup;
        PROCESS_INFORMATION Process{};
        if (!::CreateProcessW(nullptr, Command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &Startup,
                              &Process)) {
            ::closesocket(Listener);
            // The listener is closed before throwing so it is not left open.
            throw std::runtime_error("cannot start " + std::string(SW_SIM_HOST));
        }
        // For a Linux program Wine hands back no handles of the new process: the fields then hold
        // leftovers that may name handles of ours (this very listener), so they are not closed.

        fd_set Ready;
        FD_ZERO(&Ready);
        FD_SET(Listener, &Ready);
        timeval Bound{60, 0};
        // Winsock ignores select's first argument. After 60 seconds with no connection, or on an
        // error, Selected is not 1 and Link stays INVALID_SOCKET.
        const int Selected = ::select(0, &Ready, nullptr, nullptr, &Bound);
        if (Selected == 1) Link = ::accept(Listener, nullptr, nullptr);
        // Taken before closesocket, which could replace the last error.
        const int Error = ::WSAGetLastError();
        ::closesocket(Listener);
        if (Link == INVALID_SOCKET)
            throw std::runtime_error("sim_host did not connect (" + std::to_string(Selected) + ", " +
                                     std::to_string(Error) + ")");
    }

    // Sends one request and returns its answer after "ok"; an "error" answer raises.
    std::string Request(const std::string& Line) {
        // Held across sending and receiving, so one request and its answer are never interleaved
        // with another's.
        std::lock_guard<std::mutex> Guard(Lock);
        const std::string Out = Line + "\n";
        // send may take fewer bytes than asked, so it is repeated until the whole line is out.
        for (std::size_t Sent = 0; Sent < Out.size();) {
            const int N = ::send(Link, Out.data() + Sent, static_cast<int>(Out.size() - Sent), 0);
            if (N <= 0) throw std::runtime_error("sim_host has gone");
            Sent += static_cast<std::size_t>(N);
        }
        std::size_t End;
        // Reads until a full line is buffered; bytes after the newline stay in Received for the
        // next request.
        while ((End = Received.find('\n')) == std::string::npos) {
            char Buffer[65536];
            const int N = ::recv(Link, Buffer, sizeof Buffer, 0);
            if (N <= 0) throw std::runtime_error("sim_host has gone");
            Received.append(Buffer, static_cast<std::size_t>(N));
        }
        std::string Answer = Received.substr(0, End);
        Received.erase(0, End + 1);
        // The prefix test accepts any answer beginning with "ok"; "ok 12 34" returns "12 34", and
        // a bare "ok" returns an empty string.
        if (Answer.rfind("ok", 0) != 0)
            throw std::runtime_error("sim_host: " + Answer + " (to: " + Line + ")");
        return Answer.size() > 3 ? Answer.substr(3) : std::string();
    }

    void Refresh_Counters() {
        std::istringstream Words(Request("counters"));
        // Eight numbers are read in the host's fixed order; any the answer lacks come out as zero.
        std::uint32_t V[8] = {};
        for (auto& Value : V)
            Words >> Value;
        Counters.Reads = V[0];
        Counters.Writes = V[1];
        Counters.Answers = V[2];
        Counters.Acks = V[3];
        Counters.Rejected = V[4];
        Counters.Faults = V[5];
        Counters.Closes = V[6];
        Counters.Hung_Up = V[7] != 0;
    }
};

// The host is started and sent the options here, so construction throws if sim_host cannot be
// reached or rejects them.
TSimConverter::TSimConverter(TSimOptions Options) : FImpl(std::make_unique<TImpl>(std::move(Options))) {}

TSimConverter::~TSimConverter() = default;

void TSimConverter::Start() {
    FImpl->Request("start");
    // Set only after the host accepts "start"; before that Slave_Path is empty.
    FImpl->Slave_Path = "\\\\.\\" + FImpl->Port;
}

void TSimConverter::Stop() {
    FImpl->Request("stop");
}

const std::string& TSimConverter::Slave_Path() const {
    return FImpl->Slave_Path;
}

std::vector<std::uint8_t> TSimConverter::Read_Memory(std::uint32_t Address, std::size_t Count) const {
    // Ranges are checked locally before any request goes to the host.
    if (!TSimMemory::Contains(Address, Count)) throw std::out_of_range("outside the simulated memory");
    auto Bytes =
        Sim_Link_Bytes(FImpl->Request("read " + std::to_string(Address) + " " + std::to_string(Count)));
    if (!Bytes) throw std::runtime_error("sim_host: bad memory answer");
    return *Bytes;
}

void TSimConverter::Write_Memory(std::uint32_t Address, std::span<const std::uint8_t> Bytes) {
    if (!TSimMemory::Contains(Address, Bytes.size())) throw std::out_of_range("outside the simulated memory");
    FImpl->Request("write " + std::to_string(Address) + " " +
                   Sim_Link_Hex(std::vector<std::uint8_t>(Bytes.begin(), Bytes.end())));
}

std::uint32_t TSimConverter::Protection() const {
    // stoul throws on an answer that is not a number.
    return static_cast<std::uint32_t>(std::stoul(FImpl->Request("protection")));
}

void TSimConverter::Set_Protection(std::uint32_t Word) {
    FImpl->Request("set-protection " + std::to_string(Word));
}

// Writes to Path plus ".new" and then renames it, so Path is replaced only once the whole image is
// written; any exception, including one from Read_Memory, yields false.
bool TSimConverter::Save_Memory(const std::string& Path) const {
    try {
        const auto Bytes = Read_Memory(0, TSimMemory::Size);
        const std::string Temporary = Path + ".new";
        {
            std::ofstream Out(Temporary, std::ios::binary | std::ios::trunc);
            Out.write(reinterpret_cast<const char*>(Bytes.data()),
                      static_cast<std::streamsize>(Bytes.size()));
            if (!Out.flush()) return false;
        }
        std::error_code Error;
        fs::rename(Temporary, Path, Error);
        return !Error;
    } catch (const std::exception&) {
        return false;
    }
}

// Each call makes a request, and the returned reference is to shared storage that the next call
// overwrites.
const TSimCounters& TSimConverter::Counters() const {
    FImpl->Refresh_Counters();
    return FImpl->Counters;
}

// Polls about every 5 ms; Done is checked at least once even with a zero timeout, and its last
// result is returned.
bool TSimConverter::Wait_For(const std::function<bool(const TSimCounters&)>& Done,
                             std::chrono::milliseconds Timeout) const {
    const auto End = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
        const bool Met = Done(Counters());
        if (Met || std::chrono::steady_clock::now() >= End) return Met;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
