// A stand-in for the telemetry ingestion endpoint, for the local stack and for tests.
//
//   corvanel-telemetry-sink [--host 127.0.0.1] [--port 47130] [--ikey GUID] [--record FILE]
//
// POST /v2/track takes track envelopes and answers as the ingestion service does (200 with
// itemsReceived/itemsAccepted/errors, 206 when only some items pass, 400 when none does). Every
// raw body is kept, with its headers and the problems found in it:
//   GET  /control/records    the kept requests as a JSON array, in arrival order
//   POST /control/behaviour  {"status": N, "delayMs": M}: answer every track request with status
//                            N (0: normally) after holding it M milliseconds
//   POST /control/release    answer the requests held so far at once
//   POST /control/reset      forget the records and the behaviour, release held requests
// With --record, each request is also appended to FILE as one JSON line. Port 0 picks a free
// port; the first line on stdout says which ("listening 127.0.0.1:<port>").
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "envelope_check.h"

namespace {

using Json = nlohmann::json;
using corvanel::devstack::envelope_problems;
using corvanel::devstack::track_items;

struct Options {
  std::string host = "127.0.0.1";
  int port = 47130;
  std::string ikey;
  std::string record_file;
};

struct Behaviour {
  int status = 0;
  long delay_ms = 0;
};

class Sink {
 public:
  explicit Sink(Options options) : options_(std::move(options)) {}

  void track(const httplib::Request& request, httplib::Response& response) {
    const std::vector<Json> items = track_items(request.body);
    Json errors = Json::array();
    Json record = {{"body", request.body}, {"headers", headers_of(request)}};
    Json problems = Json::array();
    if (items.empty()) problems.push_back("the body holds no track item");
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto found = envelope_problems(items[i], options_.ikey);
      if (found.empty()) continue;
      std::string message;
      for (const std::string& problem : found) message += (message.empty() ? "" : "; ") + problem;
      errors.push_back({{"index", i}, {"statusCode", 400}, {"message", message}});
      problems.push_back(message);
    }
    record["problems"] = problems;
    const Behaviour behaviour = keep_and_hold(record);
    const std::size_t accepted = items.size() - errors.size();
    int status = (accepted == items.size() && accepted > 0) ? 200 : (accepted > 0 ? 206 : 400);
    if (behaviour.status != 0) status = behaviour.status;
    response.status = status;
    const Json reply = {
        {"itemsReceived", items.size()}, {"itemsAccepted", accepted}, {"errors", errors}};
    response.set_content(reply.dump(), "application/json; charset=utf-8");
  }

  void records(httplib::Response& response) {
    const std::lock_guard lock(mutex_);
    response.set_content(records_.dump(), "application/json");
  }

  void set_behaviour(const httplib::Request& request, httplib::Response& response) {
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object()) {
      response.status = 400;
      response.set_content("expected a JSON object", "text/plain");
      return;
    }
    const std::lock_guard lock(mutex_);
    behaviour_.status = body.value("status", 0);
    behaviour_.delay_ms = body.value("delayMs", 0L);
    response.set_content("{}", "application/json");
  }

  void release(httplib::Response& response) {
    {
      const std::lock_guard lock(mutex_);
      ++releases_;
    }
    released_.notify_all();
    response.set_content("{}", "application/json");
  }

  void reset(httplib::Response& response) {
    {
      const std::lock_guard lock(mutex_);
      records_ = Json::array();
      behaviour_ = {};
      ++releases_;
    }
    released_.notify_all();
    response.set_content("{}", "application/json");
  }

 private:
  static Json headers_of(const httplib::Request& request) {
    Json headers = Json::object();
    for (const auto& [name, value] : request.headers) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // httplib adds the peer's address as a pseudo header; it was not sent.
      if (lower == "remote_addr" || lower == "remote_port" || lower == "local_addr" ||
          lower == "local_port") {
        continue;
      }
      headers[lower] = value;
    }
    return headers;
  }

  // Stores the record (and appends it to the record file), then holds the request for the delay
  // in force or until a release; gives the behaviour in force.
  Behaviour keep_and_hold(const Json& record) {
    std::unique_lock lock(mutex_);
    records_.push_back(record);
    if (!options_.record_file.empty()) {
      std::ofstream file(options_.record_file, std::ios::app);
      file << record.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    }
    const Behaviour behaviour = behaviour_;
    const unsigned long long generation = releases_;
    released_.wait_for(lock, std::chrono::milliseconds(behaviour.delay_ms),
                       [&] { return releases_ != generation; });
    return behaviour;
  }

  const Options options_;
  std::mutex mutex_;
  std::condition_variable released_;
  unsigned long long releases_ = 0;
  Json records_ = Json::array();
  Behaviour behaviour_;
};

bool parse_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (flag == "--host") {
      options.host = value;
    } else if (flag == "--port") {
      options.port = std::stoi(value);
    } else if (flag == "--ikey") {
      options.ikey = value;
    } else if (flag == "--record") {
      options.record_file = value;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    if (!parse_options(argc, argv, options)) {
      std::cerr << "usage: corvanel-telemetry-sink [--host H] [--port N] [--ikey GUID] "
                   "[--record FILE]\n";
      return 2;
    }
  } catch (const std::exception&) {
    std::cerr << "corvanel-telemetry-sink: --port takes a number\n";
    return 2;
  }
  Sink sink(options);
  httplib::Server server;
  server.Post("/v2/track", [&](const httplib::Request& request, httplib::Response& response) {
    sink.track(request, response);
  });
  server.Get("/control/records",
             [&](const httplib::Request&, httplib::Response& response) { sink.records(response); });
  server.Post("/control/behaviour",
              [&](const httplib::Request& request, httplib::Response& response) {
                sink.set_behaviour(request, response);
              });
  server.Post("/control/release", [&](const httplib::Request&, httplib::Response& response) {
    sink.release(response);
  });
  server.Post("/control/reset",
              [&](const httplib::Request&, httplib::Response& response) { sink.reset(response); });
  const int port = options.port == 0
                       ? server.bind_to_any_port(options.host)
                       : (server.bind_to_port(options.host, options.port) ? options.port : -1);
  if (port < 0) {
    std::cerr << "corvanel-telemetry-sink: cannot listen on " << options.host << ":" << options.port
              << "\n";
    return 1;
  }
  std::cout << "listening " << options.host << ":" << port << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}
