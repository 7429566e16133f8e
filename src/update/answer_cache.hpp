// The last good answer of each update source, kept in the data folder with its ETag: a check
// asks with If-None-Match, and a 304 Not Modified (which GitHub has long said it does not count
// against its hourly limit) reuses the kept answer. A source that sends no ETag gets nothing kept
// and is asked as before. Any thread; an AnswerCache belongs to one check at a time, and checks
// that overlap (even in two processes) see whole files: each is replaced whole, never edited.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "net/http.hpp"

namespace vkt::update {

// The folder in the data folder that holds the kept answers, one file per address.
inline constexpr const char* kKeptAnswersFolder = "update-answers";

struct KeptAnswer {
  std::string etag;
  std::string body;
};

// The file that keeps the answer of `address`: named by the SHA-256 of the address, never by
// the address itself.
std::filesystem::path kept_answer_file(const std::filesystem::path& data_dir,
                                       const std::string& address);

// The answer kept for `address`, or none. A file that does not read whole (damaged, cut short,
// another format, another address) is removed and counts as none.
std::optional<KeptAnswer> find_kept_answer(const std::filesystem::path& data_dir,
                                           const std::string& address);

// Keeps an answer for `address`, replacing the one kept; false when it could not be written, or
// when the address or ETag can't go in a header line or the body is over kMaxTextAnswer.
bool keep_answer(const std::filesystem::path& data_dir, const std::string& address,
                 const KeptAnswer& answer);

// Removes the answer kept for `address`, if any.
void forget_answer(const std::filesystem::path& data_dir, const std::string& address);

// One check's use of the kept answers: conditional GETs, and the fresh answers it got, kept only
// once the check has read them and found them good.
class AnswerCache {
 public:
  // An empty data folder keeps nothing (every GET is plain).
  explicit AnswerCache(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

  // GETs `address` as JSON, with If-None-Match when an answer is kept for it; a 304 Not Modified
  // gives the kept body. The kept file is read whole before the request, so a file removed or
  // replaced meanwhile can't mismatch the ETag that was sent.
  std::expected<std::string, net::HttpError> get_text(const std::string& address,
                                                      const net::HttpOptions& http);

  // Whether a body given since the last keep(), drop() or forget_reused() came from a kept
  // answer.
  bool reused() const { return !reused_.empty(); }
  // Keeps the fresh answers given since then (an answer without an ETag removes the one kept).
  void keep();
  // Keeps nothing of what was given since then.
  void drop();
  // Removes the kept answers reused since then (they no longer read) and drops the fresh ones;
  // the next GET of those addresses is plain.
  void forget_reused();

 private:
  struct Fresh {
    std::string address;
    KeptAnswer answer;
  };
  std::filesystem::path data_dir_;
  std::vector<Fresh> fresh_;
  std::vector<std::string> reused_;
};

}  // namespace vkt::update
