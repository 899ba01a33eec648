// Stands in for the app in the restart test: says which build it is and its arguments, then
// restarts through the process plug-in when a line arrives on standard input.
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "plugins/process.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/mock_backend.hpp"

int main(int argc, char** argv) {
  shell::Context context;
  context.capabilities.push_back({"main-capability", {"main"}, {"process:restart"}});
  auto app = shell::Builder(shell::make_mock_backend())
                 .plugin(std::make_unique<shell::plugins::ProcessPlugin>())
                 .build(context);
  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
  std::printf("old build%s\n", args.c_str());
  std::fflush(stdout);
  std::thread waiter([&] {
    std::string line;
    std::getline(std::cin, line);
    (void)app->invoke_sync({"plugin:process|restart", "main", shell::Json::object()});
  });
  int code = app->run();
  waiter.join();
  return code;  // the restart happens on the way out
}
