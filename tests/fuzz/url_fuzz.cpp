// A serialised URL reads back as itself, and one that we would request is plain visible ASCII.

#include "base/error.h"
#include "base/text.h"
#include "base/url.h"
#include "fuzz.h"

void corvane::fuzz(std::string_view input) {
  static const base::Url page = base::Url::parse("https://user@corvane.example:8443/a/b?q#f");
  base::Url url;
  try {
    url = page.resolve(input);
  } catch (const base::Error&) {
    return;
  }
  const std::string text = url.to_string();
  require(base::Url::try_parse(text) == url);
  if (url.scheme.starts_with("http") && url.host) require(base::is_visible_ascii(text));
}
