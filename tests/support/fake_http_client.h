// A scripted http::Client for tests of code that sends requests: it records every request it is
// handed and answers from a queue (or with one fixed answer when the queue is empty).
#pragma once

#include <deque>
#include <expected>
#include <mutex>
#include <utility>
#include <vector>

#include "http/http.h"

namespace corvanel::test_support {

class FakeHttpClient final : public http::Client {
 public:
  using Answer = std::expected<http::Response, http::Error>;

  // Answers the next request with `answer` (in the order queued).
  void queue(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  // Answers every request without a queued answer with `answer`. Without it such a request fails
  // with ErrorKind::kTransport "no answer scripted".
  void answer_always(Answer answer) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(answer);
  }
  // A plain response with this status, reason phrase and body.
  static http::Response response(int status, std::string body = {},
                                 std::vector<http::Header> headers = {}) {
    http::Response result;
    result.status = status;
    result.status_text = std::string(http::reason_phrase(status));
    result.body = std::move(body);
    result.headers = std::move(headers);
    return result;
  }

  std::expected<http::Response, http::Error> send(const http::Request& request) const override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // The real client refuses a bad header before sending; so does the fake.
    for (const http::Header& header : request.headers) {
      if (auto refusal = http::check_header(header)) {
        requests_.pop_back();
        return std::unexpected(http::Error{http::ErrorKind::kRefused, *refusal, std::nullopt});
      }
    }
    if (!answers_.empty()) {
      Answer answer = std::move(answers_.front());
      answers_.pop_front();
      return answer;
    }
    if (fallback_) return *fallback_;
    return std::unexpected(
        http::Error{http::ErrorKind::kTransport, "no answer scripted", std::nullopt});
  }

  // The requests that were sent (refused ones are not recorded), oldest first.
  std::vector<http::Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<http::Request> requests_;
  mutable std::deque<Answer> answers_;
  std::optional<Answer> fallback_;
};

}  // namespace corvanel::test_support
