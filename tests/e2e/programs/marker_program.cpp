// A stand-in for the setup program an installer starts. It lets go of its
// standard streams at once, so whoever started it can tell that it ended
// only by waiting for it; then it waits ZUB_MARKER_DELAY_MS milliseconds
// (default 500) and writes the folder it runs in and each of its arguments,
// one per line, to the file named by ZUB_MARKER (default "marker.txt" in
// that folder). The file appears whole: it is written beside and renamed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  std::fclose(stdin);
  std::fclose(stdout);
  std::fclose(stderr);
  const char* delay = std::getenv("ZUB_MARKER_DELAY_MS");
  std::this_thread::sleep_for(std::chrono::milliseconds(delay != nullptr ? std::atoi(delay) : 500));

  const char* marker = std::getenv("ZUB_MARKER");
  const std::string path = marker != nullptr ? marker : "marker.txt";
  const std::string part = path + ".part";
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) return 1;
  std::error_code error;
  std::fprintf(file, "%s\n", std::filesystem::current_path(error).string().c_str());
  for (int i = 1; i < argc; i++) std::fprintf(file, "%s\n", argv[i]);
  if (std::fclose(file) != 0) return 1;
  std::filesystem::rename(part, path, error);
  return error ? 1 : 0;
}
