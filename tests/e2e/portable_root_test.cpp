// The self-contained program run inside a bare root, as on a Linux whose libraries it does not
// know: the root holds the program, the fonts, /etc/hosts, /etc/resolv.conf, an nsswitch.conf
// naming NSS modules that are not there, and trusted roots where one distribution keeps them.
// There is no library to load: a program that needed one would not start, and a name looked up
// through glibc's NSS would not be found. The test takes a network namespace of its own, so that
// its DNS server can listen on 127.0.0.1:53, the only port resolv.conf can name. Needs root.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "background_process.h"
#include "cli_run.h"
#include "process.h"
#include "stand_in.h"
#include "temp_dir.h"
#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::HasSubstr;

// A name in the stand-in's certificate, found through /etc/hosts or the DNS server.
const std::string kName = "stand-in.test";
// glibc would load libnss_files, libnss_mdns4_minimal, libnss_dns and libnss_myhostname for it.
const std::string kNsswitch = "hosts: files mdns4_minimal [NOTFOUND=return] dns myhostname\n";

// Where each family of distributions keeps its bundle of trusted roots.
const std::string kDebianBundle = "/etc/ssl/certs/ca-certificates.crt";
const std::string kRhelBundle = "/etc/pki/tls/certs/ca-bundle.crt";
const std::string kOpenSuseBundle = "/var/lib/ca-certificates/ca-bundle.pem";

// A network namespace of its own for this process and every child started later, with its
// loopback up: the DNS server's port 53 and the stand-in's ports are nobody else's.
void enterOwnNetwork() {
  ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << "unshare(CLONE_NEWNET): " << std::strerror(errno) << " (needs root)";
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  ASSERT_EQ(::ioctl(fd, SIOCGIFFLAGS, &request), 0);
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  ASSERT_EQ(::ioctl(fd, SIOCSIFFLAGS, &request), 0) << std::strerror(errno);
  ::close(fd);
}

// Whether something holds UDP port 53 on 127.0.0.1: the DNS server, once it listens.
bool dnsPortTaken() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool taken =
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
  ::close(fd);
  return taken;
}

// dnsmasq on 127.0.0.1:53 answering kName with 127.0.0.1, and nothing else.
std::unique_ptr<BackgroundProcess> startDnsServer() {
  auto server = std::make_unique<BackgroundProcess>(std::vector<std::string>{
      "dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts", "--bind-interfaces", "--listen-address=127.0.0.1",
      "--port=53", "--user=root", "--pid-file", "--address=/" + kName + "/127.0.0.1"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!dnsPortTaken() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(dnsPortTaken()) << "dnsmasq did not listen on 127.0.0.1:53 within 10 s";
  return server;
}

// One kind of machine: where it keeps its trusted roots, and how it finds the service's name.
struct RootCase {
  const char* label;
  std::string bundle;    ///< path of the test CA in the root, or "" for none
  bool viaEnvironment;   ///< the bundle named by SSL_CERT_FILE rather than found
  bool nameInHostsFile;  ///< kName in /etc/hosts, else only the DNS server knows it
};

// Named by its label in the test's output.
void PrintTo(const RootCase& machine, std::ostream* out) { *out << machine.label; }

class PortableRoot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    enterOwnNetwork();
    standIn_ = std::make_unique<StandIn>();
    dns_ = startDnsServer();
  }
  static void TearDownTestSuite() {
    dns_.reset();
    standIn_.reset();
  }
  void SetUp() override { standIn_->reset(); }

  // Writes the root for `machine`: the program, the sample fonts and the system files.
  void makeRoot(const RootCase& machine) const {
    namespace fs = std::filesystem;
    fs::copy_file(cliProgram(), root_.at("kestrovan-cli"));
    // A cross build's program runs under its emulator, a static program too, inside the root.
    if (!cliEmulator().empty()) fs::copy_file(cliEmulator(), root_.at("emulator"));
    fs::copy(fs::path(KESTROVAN_SAMPLE_FONTS), root_.mkdir("fonts"), fs::copy_options::recursive);
    std::string hosts = "127.0.0.1 localhost\n::1 localhost\n";
    if (machine.nameInHostsFile) hosts += "127.0.0.1 " + kName + "\n";
    root_.write("etc/hosts", hosts);
    root_.write("etc/resolv.conf", "nameserver 127.0.0.1\n");
    root_.write("etc/nsswitch.conf", kNsswitch);
    if (!machine.bundle.empty()) {
      const fs::path bundle = root_.path() / machine.bundle.substr(1);
      fs::create_directories(bundle.parent_path());
      fs::copy_file(standIn_->caFile(), bundle);
    }
  }

  // Runs `kestrovan-cli asset_upload /fonts` chrooted into the root, against kName.
  ProcessResult uploadInRoot(const RootCase& machine) const {
    ProcessOptions options;
    options.unsetEnv = kNetworkVariables;
    options.unsetEnv.emplace_back("SSL_CERT_FILE");
    options.setEnv = {
        {"KESTROVAN_API_KEY", kKey}, {"KESTROVAN_API_HOST", standIn_->httpsUrl("/", kName)}, {"TZ", "UTC"}};
    if (machine.viaEnvironment) options.setEnv["SSL_CERT_FILE"] = machine.bundle;
    std::vector<std::string> argv{"chroot", root_.path().string(), "/kestrovan-cli", "asset_upload", "/fonts"};
    if (!cliEmulator().empty()) argv.insert(argv.begin() + 2, "/emulator");
    return runProcess(argv, options);
  }

  TempDir root_;
  static inline std::unique_ptr<StandIn> standIn_;
  static inline std::unique_ptr<BackgroundProcess> dns_;
};

class PortableRootTest : public PortableRoot, public ::testing::WithParamInterface<RootCase> {};

TEST_P(PortableRootTest, UploadsEveryFontOverHttps) {
  const RootCase& machine = GetParam();
  makeRoot(machine);
  const ProcessResult result = uploadInRoot(machine);

  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> logged = lines(result.out);
  ASSERT_EQ(logged.size(), 4u) << result.out;
  for (const std::string& line : logged) EXPECT_THAT(line, HasSubstr(R"("message":"Cached Asset URL")"));
  const std::vector<SeenRequest> seen = standIn_->requests();
  ASSERT_EQ(seen.size(), 4u);
  for (const SeenRequest& request : seen) {
    EXPECT_EQ(request.version, "2.0");
    EXPECT_EQ(request.header(":authority"), kName + ":" + std::to_string(standIn_->httpsPort()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Machines, PortableRootTest,
    ::testing::Values(RootCase{"DebianBundleNameFromDns", kDebianBundle, false, false},
                      RootCase{"RhelBundleNameFromHostsFile", kRhelBundle, false, true},
                      RootCase{"OpenSuseBundleNameFromDns", kOpenSuseBundle, false, false},
                      RootCase{"OnlySslCertFileNameFromHostsFile", "/opt/test-ca.pem", true, true}),
    [](const ::testing::TestParamInfo<RootCase>& machine) { return std::string(machine.param.label); });

// A machine without any trusted roots: the upload fails, and says where it looked.
TEST_F(PortableRoot, WithoutTrustedRootsFailsNamingThePathsTried) {
  const RootCase machine{"NoBundle", "", false, true};
  makeRoot(machine);
  const ProcessResult result = uploadInRoot(machine);

  EXPECT_EQ(result.exitCode, 1);
  for (const std::string& path : {kDebianBundle, kRhelBundle, kOpenSuseBundle}) {
    EXPECT_THAT(result.out + result.err, HasSubstr(path));
  }
  EXPECT_TRUE(standIn_->requests().empty());
}

}  // namespace
}  // namespace kestrovan::testing
