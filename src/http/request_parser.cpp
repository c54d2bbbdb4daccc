#include "http/request_parser.h"

#include <boost/beast/http/basic_parser.hpp>

namespace corvane::http {

namespace {

namespace beast = boost::beast;

/// A client that takes us for a forward proxy sends "http://host/path".
std::string_view without_origin(std::string_view target) {
  const size_t separator = target.find("://");
  if (target.starts_with('/') || separator == std::string_view::npos) return target;
  return target.substr(std::min(target.find_first_of("/?#", separator + 3), target.size()));
}

} // namespace

class RequestParser::Beast final : public beast::http::basic_parser<true> {
public:
  explicit Beast(IncomingRequest& request) : request(request) {
    header_limit(std::numeric_limits<uint32_t>::max());
    body_limit(std::numeric_limits<uint64_t>::max());
  }

  IncomingRequest& request;
  int version = 0;
  std::string body;

private:
  using Text = beast::string_view;
  using Failure = beast::error_code;

  void on_request_impl(beast::http::verb, Text method, Text target, int version_number,
                       Failure&) override {
    request.method = method;
    request.target = without_origin(target);
    version = version_number;
  }

  void on_field_impl(beast::http::field, Text name, Text value, Failure&) override {
    const bool is_trailer = is_header_done();
    if (!is_trailer) request.headers.add(name, value);
  }

  void on_header_impl(Failure& failure) override {
    // Beast would take such a body for the next request.
    if (request.headers.find("transfer-encoding") && !chunked()) {
      failure = beast::http::error::bad_transfer_encoding;
    }
  }

  size_t on_body_impl(Text bytes, Failure&) override {
    body.append(bytes);
    return bytes.size();
  }

  size_t on_chunk_body_impl(uint64_t, Text bytes, Failure& failure) override {
    return on_body_impl(bytes, failure);
  }

  void on_response_impl(int, Text, int, Failure&) override {}
  void on_body_init_impl(const boost::optional<uint64_t>&, Failure&) override {}
  void on_chunk_header_impl(uint64_t, Text, Failure&) override {}
  void on_finish_impl(Failure&) override {}
};

RequestParser::RequestParser(IncomingRequest& request)
    : parser_(std::make_unique<Beast>(request)) {}

RequestParser::~RequestParser() = default;

std::string RequestParser::consume(std::string& input) {
  const bool had_head = has_head();
  beast::error_code failure;
  size_t used = 0;
  while (!failure && used < input.size() && !is_complete() && has_head() == had_head) {
    used += parser_->put(boost::asio::buffer(input) + used, failure);
  }
  if (failure && failure != beast::http::error::need_more) throw base::Error(failure.message());
  input.erase(0, used);
  return std::exchange(parser_->body, {});
}

bool RequestParser::has_head() const { return parser_->is_header_done(); }
bool RequestParser::is_complete() const { return parser_->is_done(); }
bool RequestParser::is_http_1_0() const { return parser_->version == 10; }
bool RequestParser::wants_keep_alive() const { return parser_->keep_alive(); }
uint64_t RequestParser::declared_length() const { return parser_->content_length().value_or(0); }

} // namespace corvane::http
