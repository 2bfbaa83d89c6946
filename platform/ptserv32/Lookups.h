// The names the host looked up that only the runtime can match (names beyond ASCII: letter case
// beyond ASCII is the runtime's to judge), and the runtime's answers. A name is asked about once
// per connection, without waiting for the answer: meanwhile its lookup answers from the answer of
// an earlier connection, if any. Only the first lookup of a name in the run waits for its answer
// (so that a host finds such tags at start), and not on a connection where such an answer did not
// come in time.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ptserv {

class Lookups {
  public:
    // The most names kept; a name beyond them is asked about each time, without waiting.
    static constexpr std::size_t MaxNames = 65536;
    enum class Ask { No, Send, Wait };

    // On connection c, a lookup of `name`: the key the runtime matched it to last (nothing: none,
    // or it lacks the name); `ask` tells whether to ask now, and whether to wait for the answer.
    std::optional<std::string> Known(const std::string& name, uint64_t c, Ask* ask);
    // The key of the last answer about `name`; nothing when none (or the runtime lacks it).
    std::optional<std::string> Key(const std::string& name);
    // Request `seq` asks about `name`.
    void Asked(uint64_t seq, const std::string& name);
    // Whether request `seq` asks about a name; its answer: the key the runtime matched (empty: it
    // lacks the name).
    bool IsAsking(uint64_t seq);
    void Answered(uint64_t seq, const std::string& key);
    // On connection c an answer did not come in time: no lookup waits there any more.
    void Silent(uint64_t c);
    // A new connection: the questions of the one before will not be answered.
    void ForgetAsked();

  private:
    struct Entry {
        std::optional<std::string> key;
        uint64_t connection = 0;  // the connection it was last asked about on
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> names_;
    std::unordered_map<uint64_t, std::string> asked_;
    uint64_t silentOn_ = 0;
};

}  // namespace ptserv
