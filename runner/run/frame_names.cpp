#include "runner/run/frame_names.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace runner {

namespace {

// What is used of libdw, declared here as its interface version
// ELFUTILS_0.122 defines it, and bound to that version by name once the
// library is loaded: building needs nothing of libdw (its headers are not
// on a new machine; the library itself, Debian's libdw1, is).
namespace dw {
struct Dwfl;
struct Dwfl_Module;
using Addr = std::uint64_t;
using ModuleCallback = int (*)();  // only passed through, never called here
struct Callbacks {
  ModuleCallback find_elf = nullptr;
  ModuleCallback find_debuginfo = nullptr;
  ModuleCallback section_address = nullptr;
  char** debuginfo_path = nullptr;
};
constexpr const char* kVersion = "ELFUTILS_0.122";
}  // namespace dw

struct Libdw {
  dw::Dwfl* (*begin)(const dw::Callbacks*) = nullptr;
  void (*end)(dw::Dwfl*) = nullptr;
  int (*proc_report)(dw::Dwfl*, pid_t) = nullptr;
  int (*report_end)(dw::Dwfl*, void*, void*) = nullptr;
  dw::Dwfl_Module* (*addr_module)(dw::Dwfl*, dw::Addr) = nullptr;
  const char* (*addr_name)(dw::Dwfl_Module*, dw::Addr) = nullptr;
  dw::ModuleCallback find_elf = nullptr;
  dw::ModuleCallback find_debuginfo = nullptr;
};

template <typename Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlvsym(library, name, dw::kVersion));
  return function != nullptr;
}

// Loads libdw once; null when it is not installed. The library stays loaded
// for the rest of the process.
const Libdw* libdw() {
  static const Libdw* const loaded = []() -> const Libdw* {
    void* library = ::dlopen("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
      return nullptr;
    static Libdw functions;
    const bool complete = find(library, "dwfl_begin", functions.begin) &&
                          find(library, "dwfl_end", functions.end) &&
                          find(library, "dwfl_linux_proc_report", functions.proc_report) &&
                          find(library, "dwfl_report_end", functions.report_end) &&
                          find(library, "dwfl_addrmodule", functions.addr_module) &&
                          find(library, "dwfl_module_addrname", functions.addr_name) &&
                          find(library, "dwfl_linux_proc_find_elf", functions.find_elf) &&
                          find(library, "dwfl_standard_find_debuginfo", functions.find_debuginfo);
    return complete ? &functions : nullptr;
  }();
  return loaded;
}

// The modules of this process as libdw sees them, for one backtrace.
class Session {
 public:
  explicit Session(const Libdw& dw) : dw_(dw) {
    callbacks_.find_elf = dw.find_elf;
    callbacks_.find_debuginfo = dw.find_debuginfo;
    dwfl_ = dw.begin(&callbacks_);
    if (dwfl_ != nullptr &&
        (dw.proc_report(dwfl_, ::getpid()) != 0 || dw.report_end(dwfl_, nullptr, nullptr) != 0)) {
      dw.end(dwfl_);
      dwfl_ = nullptr;
    }
  }
  ~Session() {
    if (dwfl_ != nullptr)
      dw_.end(dwfl_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The symbol at `address`, or null.
  const char* symbol(std::uintptr_t address) const {
    if (dwfl_ == nullptr)
      return nullptr;
    dw::Dwfl_Module* module = dw_.addr_module(dwfl_, address);
    return module != nullptr ? dw_.addr_name(module, address) : nullptr;
  }

 private:
  const Libdw& dw_;
  dw::Callbacks callbacks_{};
  dw::Dwfl* dwfl_ = nullptr;
};

// The exported name at `address` (what the dynamic loader knows), else
// "<unknown>" with the module's file.
std::string exported_name(void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) != 0 && info.dli_sname != nullptr)
    return demangled(info.dli_sname);
  std::string text = "<unknown>";
  if (info.dli_fname != nullptr) {
    text += " in ";
    text += info.dli_fname;
  }
  return text;
}

}  // namespace

bool names_static_functions() {
  return libdw() != nullptr;
}

std::vector<std::string> frame_names(std::span<void* const> frames) {
  std::vector<std::string> names;
  names.reserve(frames.size());
  const Libdw* dw = libdw();
  std::unique_ptr<Session> session;
  if (dw != nullptr)
    session = std::make_unique<Session>(*dw);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // A return address points after the call; look up the call itself.
    void* lookup = i != 0 ? static_cast<char*>(frames[i]) - 1 : frames[i];
    const char* symbol =
        session != nullptr ? session->symbol(reinterpret_cast<std::uintptr_t>(lookup)) : nullptr;
    names.push_back(symbol != nullptr ? demangled(symbol) : exported_name(lookup));
  }
  return names;
}

std::string demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                              std::free);
  if (status == 0 && text)
    return text.get();
  return name;
}

}  // namespace runner
