#pragma once
// Small fixtures shared by the shell's tests: an asset table built in memory and an app on the mock backend.
#include <brotli/encode.h>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"

namespace shell::testing {

// Owns the packed bytes an AssetTable points into.
struct OwnedAssets {
  std::vector<uint8_t> blob;
  std::vector<std::string> keys;
  std::vector<AssetEntry> index;
  std::shared_ptr<AssetTable> table;
};

inline std::shared_ptr<OwnedAssets> make_assets(const std::map<std::string, std::string>& files) {
  auto owned = std::make_shared<OwnedAssets>();
  owned->keys.reserve(files.size());
  for (const auto& [key, content] : files) {
    std::vector<uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const uint8_t*>(content.data()), &size, out.data());
    owned->keys.push_back(key);
    owned->index.push_back({owned->keys.back(), static_cast<uint32_t>(owned->blob.size()),
                            static_cast<uint32_t>(size), static_cast<uint32_t>(content.size())});
    owned->blob.insert(owned->blob.end(), out.begin(), out.begin() + static_cast<long>(size));
  }
  owned->table = std::make_shared<AssetTable>(owned->blob, owned->index);
  return owned;
}

inline IpcRequest ipc(App& app, const std::string& window, std::string command, std::string body = "{}") {
  return {window, "app://localhost", std::move(command), std::move(body), app.invoke_key(window)};
}

// Sends a request as the backend would and waits for the answer.
inline HttpResponse send(App& app, MockBackend& mock, IpcRequest request) {
  std::promise<HttpResponse> answer;
  auto future = answer.get_future();
  mock.post(
      [&] { app.handle_ipc(std::move(request), [&](HttpResponse r) { answer.set_value(std::move(r)); }); });
  return future.get();
}

// The scripts the mock has run in `label`'s page once its main thread has caught up (an emitted event is
// posted once more, hence two turns).
inline std::vector<std::string> page_scripts(MockBackend& mock, const std::string& label) {
  mock.sync([] {});
  mock.sync([] {});
  auto record = mock.window_record(label);
  std::lock_guard lock(mock.mutex);
  return record->scripts;
}

// Whether the window `label` is shown, and whether it has the focus.
inline std::pair<bool, bool> shown_and_focused(MockBackend& mock, const std::string& label) {
  auto record = mock.window_record(label);
  std::lock_guard lock(mock.mutex);
  return {record->visible, record->focused};
}

}  // namespace shell::testing
