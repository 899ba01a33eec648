// Request paths from the page's scheme requests: normalisation never climbs above the root or lets
// separators through, and serving any path answers with a table entry, the index page, or 404.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/assets.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"

namespace {

// Three small files Brotli-compressed at quality 5 into one blob; keys are listed in sorted order
// because the table's index is kept sorted by key.
struct Table {
  std::vector<std::string> keys{"/assets/app.js", "/index.html", "/sub/page.html"};
  std::vector<std::string> contents{"console.log(1)", "<html><script>1</script><style>a{}</style></html>",
                                    "<p>sub</p>"};
  std::vector<uint8_t> blob;
  std::vector<shell::AssetEntry> index;

  Table() {
    for (size_t i = 0; i < keys.size(); ++i) {
      // The buffer is the encoder's worst-case bound plus slack; size goes in as capacity and
      // comes back as the compressed length.
      std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(contents[i].size()) + 16);
      size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, contents[i].size(),
                            reinterpret_cast<const uint8_t*>(contents[i].data()), &size, out.data());
      // Offset is the blob's length before appending, so streams sit back to back: the first at 0,
      // the second at the first's compressed size.
      index.push_back({keys[i], static_cast<uint32_t>(blob.size()), static_cast<uint32_t>(size),
                       static_cast<uint32_t>(contents[i].size())});
      blob.insert(blob.end(), out.begin(), out.begin() + static_cast<long>(size));
    }
  }
};

shell::App& app() {
  // Static so the blob and index outlive the app, since the table views them through spans.
  static Table table;
  static std::unique_ptr<shell::App> instance = [] {
    shell::Context context;
    context.assets = std::make_shared<shell::AssetTable>(table.blob, table.index);
    return shell::Builder(shell::make_mock_backend()).build(std::move(context));
  }();
  return *instance;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  std::string key = shell::normalise_asset_path(path);
  // Every key except the fixed non-matching one must start with a slash and hold no backslash or
  // NUL.
  if (key != "\x01invalid") {
    check(key.starts_with('/'));
    check(key.find('\\') == std::string::npos && key.find('\0') == std::string::npos);
    // Every segment is a plain name: no empty, "." or ".." segment survives.
    for (size_t at = 1; at <= key.size();) {
      size_t end = key.find('/', at);
      if (end == std::string::npos) end = key.size();
      std::string_view segment(key.data() + at, end - at);
      check(key == "/" || (!segment.empty() && segment != "." && segment != ".."));
      at = end + 1;
    }
  }
  (void)shell::content_type_for(key);
  // The raw input, not the key, goes to serve_asset; any status other than 200 or 404 aborts so
  // the fuzzer reports it.
  auto response = app().serve_asset(path);
  check(response.status == 200 || response.status == 404);
  return 0;
}
