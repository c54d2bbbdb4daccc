#include "mcp/images.h"

#include "base/digest.h"
#include "base/directory.h"
#include "base/path.h"
#include "base/unicode.h"
#include "mcp/transport.h"

#include <fcntl.h>

namespace corvane::mcp {

namespace {

using core::ErrorCategory;

struct Image {
  std::string bytes;
  std::string_view extension;
};

[[noreturn]] void fail_invalid_image(std::string_view reason) {
  core::fail(
      {ErrorCategory::server, "mcp_image_invalid"},
      "The MCP call completed, but images could not be saved: {}. Do not repeat a mutating call.",
      reason);
}

std::vector<json::Value*> image_items(json::Value& result) {
  std::vector<json::Value*> images;
  if (result["content"].if_array() == nullptr) return images;
  for (json::Value& item : *result.find("content")->if_array()) {
    if (item["type"] == "image") images.push_back(&item);
  }
  return images;
}

std::string_view extension_of(std::string_view type, std::string_view bytes) {
  if (type == "image/png" && bytes.starts_with("\x89PNG\r\n\x1a\n")) return "png";
  if (type == "image/jpeg" && bytes.starts_with("\xFF\xD8\xFF")) return "jpg";
  if (type == "image/gif" && (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")))
    return "gif";
  if (type == "image/webp" && bytes.starts_with("RIFF") && bytes.size() >= 12 &&
      bytes.substr(8, 4) == "WEBP")
    return "webp";
  fail_invalid_image("Only PNG, JPEG, GIF, and WebP with matching file signatures can be saved");
}

std::vector<Image> decode_images(const std::vector<json::Value*>& items) {
  if (items.empty()) fail_invalid_image("The tool returned no images; omit --save-images");
  std::vector<Image> images;
  size_t total_size = 0;
  for (const json::Value* item : items) {
    const std::string* data = (*item)["data"].if_string();
    if (data == nullptr) fail_invalid_image("Image data must be base64 text");
    total_size += data->size();
    if (total_size > message_size_limit)
      fail_invalid_image("Image data exceeds the MCP message size limit");
    auto bytes = base::from_base64(*data);
    if (!bytes) fail_invalid_image("Image data is not valid standard base64");
    const std::string_view extension = extension_of((*item)["mimeType"].text(), *bytes);
    images.push_back({std::move(*bytes), extension});
  }
  return images;
}

std::optional<base::Descriptor> open_parent_of_new_directory(const std::string& path) {
  const std::string name = base::file_name(path);
  if (name.empty() || !base::is_utf8(path)) return std::nullopt;
  try {
    auto parent = base::open_settings_directory_nofollow(base::parent_path(path), false);
    if (parent && !base::inspect_beneath(*parent, name)) return parent;
  } catch (const base::Error&) {
    // A link, "..", or a place that we may not enter.
  }
  return std::nullopt;
}

} // namespace

ImageDestination::ImageDestination(std::string path) : path_(std::move(path)) {
  auto parent = open_parent_of_new_directory(path_);
  if (!parent) {
    core::fail({ErrorCategory::usage, "mcp_image_destination_invalid"},
               "--save-images must name a new directory whose parent exists and is reached without "
               "symbolic links or `..`: {}",
               path_);
  }
  parent_ = std::move(*parent);
}

void ImageDestination::save(json::Value& result) const {
  const auto items = image_items(result);
  const std::vector<Image> images = decode_images(items);
  try {
    base::create_directory_beneath(parent_, base::file_name(path_), 0700);
    const base::Descriptor directory =
        base::open_file_beneath(parent_, base::file_name(path_), O_PATH | O_DIRECTORY);
    for (size_t i = 0; i < images.size(); ++i) {
      const std::string name = fmt::format("image-{:03}.{}", i + 1, images[i].extension);
      base::write_all(base::open_file_beneath(directory, name, O_WRONLY | O_CREAT | O_EXCL).get(),
                      images[i].bytes);
      json::Object& item = *items[i]->if_object();
      item.remove("data");
      item.set("path", base::join_path(path_, name));
      item.set("bytes", images[i].bytes.size());
    }
  } catch (const base::SystemError& error) {
    core::fail({ErrorCategory::application, "mcp_image_save_failed"},
               "The MCP call completed, but image saving failed: {}. The directory may contain "
               "partial files; do not repeat a mutating call.",
               error.chain());
  }
}

void abbreviate_images(json::Value& result) {
  for (json::Value* image : image_items(result)) {
    const size_t size = (*image)["data"].text().size();
    image->if_object()->remove("data");
    image->if_object()->set(
        "note",
        fmt::format("Image ({} base64 characters); use --save-images DIR to view it", size));
  }
}

} // namespace corvane::mcp
