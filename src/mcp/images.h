#pragma once

#include "base/descriptor.h"
#include "json/value.h"

namespace corvane::mcp {

/// A directory that does not exist yet, for the images of one tool result.
class ImageDestination {
public:
  /// Checks the place before the tool is called. Fails with `mcp_image_destination_invalid`.
  explicit ImageDestination(std::string path);

  /// Checks every image, then creates the directory and the files. In `result`, each image's data
  /// is replaced by its file's path and size.
  void save(json::Value& result) const;

private:
  std::string path_;
  base::Descriptor parent_;
};

/// Replaces the data of each image that was not saved by a note.
void abbreviate_images(json::Value& result);

} // namespace corvane::mcp
