// A proxy between PTSERV32.dll and the HMI runtime stand-in, for runtimes that misbehave: it
// listens as hexvane.sock in a runtime folder of its own and passes each connection's lines on to
// the runtime's socket and back, every line through a filter that may pass it, drop it, or hold it
// and pass it later with another. Filters run on the proxy's thread, one line at a time.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class RuntimeProxy {
  public:
    // The lines to pass now for one line read (without its LF).
    using Filter = std::function<std::vector<std::string>(const std::string& line)>;

    // Listens at <folder>/hexvane.sock; connects each client to the runtime's socket `upstream`.
    RuntimeProxy(const QString& folder, const QString& upstream)
        : path_(QFile::encodeName(folder + QStringLiteral("/hexvane.sock")).toStdString()),
          upstream_(QFile::encodeName(upstream).toStdString()) {}
    ~RuntimeProxy() { Stop(); }
    RuntimeProxy(const RuntimeProxy&) = delete;
    RuntimeProxy& operator=(const RuntimeProxy&) = delete;

    // Set before Start: what goes to the runtime, and what goes to the library.
    Filter toRuntime, toLibrary;

    bool Start() {
        ::unlink(path_.c_str());
        listener_ = Bind(path_, false);
        if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return false;
        thread_ = std::thread([this] { Loop(); });
        return true;
    }
    void Stop() {
        if (thread_.joinable()) {
            [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
            thread_.join();
        }
        for (const int fd : {listener_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
        listener_ = wake_[0] = wake_[1] = -1;
        ::unlink(path_.c_str());
    }

    // The tokens of a protocol line.
    static std::vector<std::string> Tokens(const std::string& line) {
        std::vector<std::string> out;
        size_t from = 0;
        for (size_t at; (at = line.find(' ', from)) != std::string::npos; from = at + 1)
            out.push_back(line.substr(from, at - from));
        out.push_back(line.substr(from));
        return out;
    }

  private:
    struct Pipe {
        int from, to;
        std::string pending;
        Filter* filter;
    };

    // A local socket, listening or connected.
    static int Bind(const std::string& path, bool connect) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        const auto* addr = reinterpret_cast<const sockaddr*>(&a);
        if (fd < 0) return -1;
        if (connect ? ::connect(fd, addr, sizeof a) == 0
                    : (::bind(fd, addr, sizeof a) == 0 && ::listen(fd, 8) == 0))
            return fd;
        ::close(fd);
        return -1;
    }

    static bool WriteAll(int fd, const std::string& bytes) {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads what came; passes each whole line through the filter. False once the side has ended.
    static bool Pass(Pipe& p) {
        char buffer[65536];
        const ssize_t n = ::read(p.from, buffer, sizeof buffer);
        if (n <= 0) return false;
        p.pending.append(buffer, static_cast<size_t>(n));
        std::string out;
        for (size_t end; (end = p.pending.find('\n')) != std::string::npos;) {
            const std::string line = p.pending.substr(0, end);
            p.pending.erase(0, end + 1);
            for (const std::string& l : *p.filter ? (*p.filter)(line) : std::vector<std::string>{line})
                out += l + '\n';
        }
        return WriteAll(p.to, out);
    }

    void Loop() {
        std::vector<Pipe> pipes;
        Filter pass;
        for (;;) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Pipe& p : pipes) fds.push_back({p.from, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 200) < 0) continue;
            if (fds[0].revents) break;
            if (fds[1].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int runtime = client >= 0 ? Bind(upstream_, true) : -1;
                if (runtime >= 0) {
                    pipes.push_back({client, runtime, {}, toRuntime ? &toRuntime : &pass});
                    pipes.push_back({runtime, client, {}, toLibrary ? &toLibrary : &pass});
                } else if (client >= 0) {
                    ::close(client);
                }
            }
            for (size_t k = 2; k < fds.size(); ++k) {
                if (!fds[k].revents) continue;
                Pipe& p = pipes[k - 2];
                if (p.from >= 0 && !Pass(p)) {
                    // One side ended: the connection ends on both.
                    Pipe& other = pipes[(k - 2) ^ 1];
                    ::close(p.from);
                    ::close(other.from);
                    p.from = other.from = -1;
                }
            }
            std::vector<Pipe> open;
            for (size_t k = 0; k + 1 < pipes.size(); k += 2)
                if (pipes[k].from >= 0) open.insert(open.end(), {pipes[k], pipes[k + 1]});
            pipes.swap(open);
        }
        for (const Pipe& p : pipes)
            if (p.from >= 0) ::close(p.from);
    }

    std::string path_, upstream_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};
