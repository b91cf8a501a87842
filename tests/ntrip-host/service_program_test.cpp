// ntrip-host run as a service runs it: settings and secrets from files, systemd's notifications,
// SIGHUP, and a stalled output, with the real program, the real package and a loopback caster.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "host_process.h"
#include "notify_socket.h"
#include "replay_caster.h"

namespace {

using namespace host_test;

constexpr const char* kPassword = "pass-from-a-file";

caster::CasterOptions GuardedCaster() {
  caster::CasterOptions options;
  options.mounts.push_back(
      {"TEST", caster::ReadFileBytes(NTRIP_TEST_DATA_DIR "/pygpsdata-RTCM3.log")});
  options.user = "tester";
  options.password = kPassword;
  return options;
}

fs::path WriteFile(const fs::path& path, const std::string& content, fs::perms mode) {
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, mode);
  return path;
}

// ---- Settings and secrets from files ---------------------------------------------------------

TEST(ServiceConfig, FileSettingsAndASecretFileReachTheCasterWithTheCommandLineWinning) {
  caster::ReplayCaster live(GuardedCaster());
  ScratchDirectory scratch;
  const fs::path config = WriteFile(scratch.Path() / "ntrip-host.conf",
                                    "# the caster\n"
                                    "ip = 127.0.0.1\n"
                                    "port = " + std::to_string(live.Port()) + "\n"
                                    "mountpoint = NOPE   # replaced on the command line\n"
                                    "username = tester\n"
                                    "password = not-this-one\n"
                                    "log_destination = Console\n"
                                    "position = 48.1,11.5,520,0.02\n"
                                    "quiet\n",
                                    fs::perms::owner_read | fs::perms::owner_write);
  // Written on Windows: the whole line end is no part of the password.
  const fs::path secret = WriteFile(scratch.Path() / "password", std::string(kPassword) + "\r\n",
                                    fs::perms::owner_read);
  HostProcess host({"--config", config.string(), "--set", "mountpoint=TEST", "--set-file",
                    "password=" + secret.string()});
  ASSERT_TRUE(live.WaitUntil(
      [](const caster::ReplayCaster& c) { return c.Connection(0).served.size() >= 100; }, 30s))
      << host.Stderr();
  // Basic base64("tester:pass-from-a-file"): the file's content without its newline.
  EXPECT_NE(live.Connection(0).request.find(
                "Authorization: Basic dGVzdGVyOnBhc3MtZnJvbS1hLWZpbGU=\r\n"),
            std::string::npos)
      << live.Connection(0).request;
  host.Signal(SIGTERM);
  EXPECT_EQ(host.WaitForExit(kPromptExit), std::optional<int>(0)) << host.Stderr();
  EXPECT_EQ(host.Stderr().find(kPassword), std::string::npos) << host.Stderr();
  EXPECT_EQ(host.Stderr().find("not-this-one"), std::string::npos) << host.Stderr();
  EXPECT_EQ(host.Stderr().find("readable by group or others"), std::string::npos)
      << host.Stderr();
  EXPECT_EQ(host.Stderr().find("[Information]"), std::string::npos) << "quiet from the file";
}

TEST(ServiceConfig, AnUnknownNameOrBadValueNamesFileAndLineAndReadableSecretsWarnOnce) {
  ScratchDirectory scratch;
  const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write |
                           fs::perms::group_read | fs::perms::others_read;
  for (const auto& [line, message] : std::vector<std::pair<std::string, std::string>>{
           {"mountpoit = TEST", "has no property \"mountpoit\""},
           {"duration = soon", "duration: \"soon\" is not a positive number"},
           {"status = maybe", "status takes true or false"},
           {"= 3", "expected NAME = VALUE"}}) {
    SCOPED_TRACE(line);
    const fs::path config = WriteFile(scratch.Path() / "bad.conf",
                                      "ip = 127.0.0.1\n# a comment\n" + line + "\n", shared);
    const Finished run = RunToEnd({"--config", config.string(), "--position", "48.1,11.5,0,1"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(config.string() + ":3: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
  const fs::path secret = WriteFile(scratch.Path() / "password", "hunter2", shared);
  const fs::path config =
      WriteFile(scratch.Path() / "shared.conf",
                "ip = 127.0.0.1\nport = 1\nlog_destination = Nothing\nproxy_password = x\n"
                "set-file = password=" +
                    secret.string() + "\n",
                shared);
  const Finished run = RunToEnd(
      {"--config", config.string(), "--position", "48.1,11.5,0,1", "--duration", "0.5"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const fs::path& file : {config, secret}) {
    EXPECT_EQ(HostProcess::Occurrences(
                  run.err, "warning: " + file.string() +
                               " holds a password and is readable by group or others"),
              1)
        << run.err;
  }
}

// Every option that takes a file, given what a careless or hostile user may hand it: a config,
// secret or CA file must be a small regular file; a positions or NMEA source may be a pipe that
// no one writes yet, and the run then waits for it without deafness to a stop; so may the status
// JSON's FIFO that no one reads.
TEST(ServiceConfig, EveryFileTakingOptionRefusesOrOutlivesFilesOfEveryKind) {
  using namespace std::string_literals;
  ScratchDirectory scratch;
  const fs::path directory = scratch.Path() / "dir";
  fs::create_directory(directory);
  const fs::path fifo = scratch.Path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::perms mine = fs::perms::owner_read | fs::perms::owner_write;
  const fs::path nul_config =
      WriteFile(scratch.Path() / "nul.conf", "ip = 127.0.0.1\0port = 9\n"s, mine);
  const fs::path nul_secret = WriteFile(scratch.Path() / "nul-secret", "hunt\0er2\r\n"s, mine);
  const std::vector<std::string> base = {"--set",  "ip=127.0.0.1", "--set",
                                         "port=1", "--set",        "log_destination=Nothing"};
  const std::string position = "--position=48.1,11.5,0,1";
  enum class Then { kRefused, kRunsUntilStopped };
  struct Row {
    std::vector<std::string> arguments;
    Then then;
    std::string message;
  };
  const std::string where = nul_config.string() + ":1: ip";
  for (const Row& row : std::vector<Row>{
           {{"--config", directory.string(), position}, Then::kRefused, "is not a regular file"},
           {{"--config", fifo.string(), position}, Then::kRefused, "is not a regular file"},
           {{"--config", "/dev/zero", position}, Then::kRefused, "is not a regular file"},
           {{"--config", nul_config.string(), position}, Then::kRefused, where},
           {{"--set-file", "password=" + directory.string(), position},
            Then::kRefused,
            "is not a regular file"},
           {{"--set-file", "password=" + fifo.string(), position},
            Then::kRefused,
            "is not a regular file"},
           {{"--set-file", "password=/dev/zero", position},
            Then::kRefused,
            "is not a regular file"},
           {{"--set-file", "password=" + nul_secret.string(), position},
            Then::kRefused,
            "--set-file password: "},
           {{"--set", "tls_ca_file=" + fifo.string(), position},
            Then::kRefused,
            "is not a regular file"},
           {{"--set", "tls_ca_file=" + directory.string(), position}, Then::kRefused, ""},
           {{"--positions", directory.string()}, Then::kRefused, "not a regular file or a pipe"},
           {{"--positions", "/dev/zero"}, Then::kRefused, "not a regular file or a pipe"},
           {{"--positions", fifo.string()}, Then::kRunsUntilStopped, ""},
           {{"--nmea", directory.string()}, Then::kRefused, "not a regular file or a pipe"},
           {{"--nmea", "/dev/zero"}, Then::kRefused, "not a regular file or a pipe"},
           {{"--nmea", fifo.string()}, Then::kRunsUntilStopped, ""},
           {{"--status-json", fifo.string(), position}, Then::kRunsUntilStopped, ""}}) {
    std::vector<std::string> arguments = base;
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    SCOPED_TRACE(arguments[6] + " " + arguments[7]);
    HostProcess host(arguments);
    if (row.then == Then::kRefused) {
      // A file the options name is refused before the package loads.
      const auto limit =
          arguments[6] == "--config" || arguments[6] == "--set-file" ? 1s : kPromptExit;
      EXPECT_EQ(host.WaitForExit(limit), std::optional<int>(2)) << host.Stderr();
      EXPECT_NE(host.Stderr().find(row.message), std::string::npos) << host.Stderr();
      EXPECT_EQ(host.Stderr().find("hunt"), std::string::npos) << host.Stderr();
      continue;
    }
    ASSERT_TRUE(host.WaitForStderr("running NTRIP_Client", kPromptExit)) << host.Stderr();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.WaitForExit(1s), std::optional<int>(0)) << host.Stderr();
  }
}

// ---- systemd's notification protocol -----------------------------------------------------------


TEST(ServiceNotify, ReadyStatusWatchdogAndStoppingReachTheNotifySocket) {
  caster::ReplayCaster live(GuardedCaster());
  ScratchDirectory scratch;
  NotifySocket manager(scratch.Path() / "notify");
  const std::string target = "connected to 127.0.0.1:" + std::to_string(live.Port()) + "/TEST";
  // A 2 s watchdog: a ping each second.
  HostProcess host({"--set", "ip=127.0.0.1", "--set", "port=" + std::to_string(live.Port()),
                    "--set", "mountpoint=TEST", "--set", "username=tester", "--set",
                    std::string("password=") + kPassword, "--set", "log_destination=Nothing",
                    "--position", "48.1,11.5,520,0.02", "--quiet"},
                   {"NOTIFY_SOCKET=" + manager.Path(), "WATCHDOG_USEC=2000000"});
  ASSERT_TRUE(manager.WaitFor("READY=1", 20s)) << host.Stderr();
  EXPECT_TRUE(manager.WaitFor("STATUS=" + target + " | reconnects 0", 30s)) << host.Stderr();
  EXPECT_TRUE(manager.WaitFor("WATCHDOG=1", 20s, 6)) << host.Stderr();
  // Pinged at half the period from a timer, not on the status tick: no gap comes near 2 s.
  EXPECT_LT(manager.LongestGap("WATCHDOG=1"), 1200ms);
  EXPECT_FALSE(manager.WaitFor("STOPPING=1", 0s));
  host.Signal(SIGTERM);
  EXPECT_EQ(host.WaitForExit(kPromptExit), std::optional<int>(0)) << host.Stderr();
  EXPECT_TRUE(manager.WaitFor("STOPPING=1", 5s));
  const std::vector<std::string> messages = manager.Messages();
  EXPECT_EQ(messages.front().rfind("READY=1\n", 0), 0u) << messages.front();
  EXPECT_NE(messages.back().find("STOPPING=1"), std::string::npos) << messages.back();
}

// ---- The systemd unit ---------------------------------------------------------------------------

std::string UnitText() {
  std::ifstream unit(NTRIP_SOURCE_DIR "/contrib/systemd/ntrip-host.service");
  return std::string(std::istreambuf_iterator<char>(unit), std::istreambuf_iterator<char>());
}

TEST(ServiceUnit, CarriesWhatTheServiceNeedsAndSystemdAcceptsIt) {
  const std::string unit = UnitText();
  for (const char* line :
       {"\nType=notify\n",
        "\nExecStart=/usr/bin/ntrip-host --config /etc/ntrip-host/ntrip-host.conf "
        "--set-file password=${CREDENTIALS_DIRECTORY}/password\n",
        "\nLoadCredential=password:/etc/ntrip-host/password\n",
        "\nExecReload=/bin/sh -c 'kill -HUP $MAINPID'\n", "\nSupplementaryGroups=dialout\n",
        "\nRestart=on-failure\n",
        "\nWatchdogSec=30\n", "\nDynamicUser=yes\n", "\nStateDirectory=ntrip-host\n",
        "\n[Install]\nWantedBy=multi-user.target\n"}) {
    EXPECT_NE(unit.find(line), std::string::npos) << line;
  }
  // The example configuration is one ntrip-host reads.
  ScratchDirectory scratch;
  const Finished run = RunToEnd({"--config", NTRIP_SOURCE_DIR "/contrib/systemd/ntrip-host.conf",
                                 "--describe"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Where systemd's own checker runs, it accepts the unit (pointed at the built program; the man
  // page it names is there only once the package is installed).
  if (std::system("systemd-analyze --version >/dev/null 2>&1") != 0) return;
  std::string copy = unit;
  const std::string installed = "/usr/bin/ntrip-host";
  copy.replace(copy.find(installed), installed.size(), NTRIP_HOST_PATH);
  const fs::path path = WriteFile(scratch.Path() / "ntrip-host.service", copy,
                                  fs::perms::owner_read | fs::perms::owner_write);
  const fs::path report = scratch.Path() / "verify.txt";
  const int verdict = std::system(("timeout 60 systemd-analyze verify --man=no " + path.string() +
                                   " >" + report.string() + " 2>&1").c_str());
  std::ifstream text(report);
  EXPECT_EQ(verdict, 0) << std::string(std::istreambuf_iterator<char>(text),
                                       std::istreambuf_iterator<char>());
}

// ---- SIGHUP and a stalled output ---------------------------------------------------------------

TEST(ServiceStop, SighupDrainsAndCountsWhatAStalledOutputDropped) {
  caster::CasterOptions options = GuardedCaster();
  options.rate = 1000000;
  options.record_payload = false;
  caster::ReplayCaster fast(options);
  ScratchDirectory scratch;
  const fs::path fifo = scratch.Path() / "raw.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Nobody reads the FIFO until the stall has been said.
  HostProcess host({"--set", "ip=127.0.0.1", "--set", "port=" + std::to_string(fast.Port()),
                    "--set", "mountpoint=TEST", "--set", "username=tester", "--set",
                    std::string("password=") + kPassword, "--set", "log_destination=Nothing",
                    "--position", "48.1,11.5,520,0.02", "--sampling-scale", "0.05", "--raw-out",
                    fifo.string()});
  ASSERT_TRUE(host.WaitForStderr("raw output stalled: ", 40s)) << host.Stderr();
  // Far more than the FIFO, the sink's queue and the client's queue hold: most was dropped.
  ASSERT_TRUE(fast.WaitUntil(
      [](const caster::ReplayCaster& c) { return c.Connection(0).served_bytes >= (4u << 20); },
      40s))
      << host.Stderr();
  host.Signal(SIGHUP);
  const std::optional<int> status = host.WaitForExit(kPromptExit);
  ASSERT_TRUE(status.has_value()) << "still running after SIGHUP; stderr:\n" << host.Stderr();
  EXPECT_EQ(*status, 0) << host.Stderr();
  const std::string err = host.Stderr();
  EXPECT_NE(err.find("stopping (received SIGHUP)"), std::string::npos) << err;
  EXPECT_EQ(HostProcess::Occurrences(err, "raw output stalled: "), 1) << err;
  EXPECT_EQ(HostProcess::Occurrences(err, "dropped so far"), 0) << err;  // within a minute
  const std::size_t stop_line = err.find("ntrip-host: stopped after ");
  ASSERT_NE(stop_line, std::string::npos) << err;
  EXPECT_NE(err.find(", raw output dropped ", stop_line), std::string::npos) << err;
  EXPECT_NE(err.find(" bytes)", stop_line), std::string::npos) << err;
}

// A reload as `systemctl reload` after log rotation makes it: the raw file renamed away, the
// configuration edited (first wrongly, then to another mount point). The bad edit changes
// nothing; the good one moves the run without a stop, and the raw output, across both files,
// holds each connection's bytes once and in order.
TEST(ServiceReload, SighupReopensTheRawFileAndMovesToAnEditedMountWithoutAStop) {
  caster::CasterOptions options = GuardedCaster();
  options.mounts.push_back(
      {"OTHER", caster::ReadFileBytes(NTRIP_TEST_DATA_DIR "/pygpsdata-RTCMMSM3.log")});
  caster::ReplayCaster live(options);
  ScratchDirectory scratch;
  NotifySocket manager(scratch.Path() / "notify");
  const fs::path raw = scratch.Path() / "raw.rtcm";
  const auto config_text = [&](const std::string& mount) {
    return "ip = 127.0.0.1\nport = " + std::to_string(live.Port()) + "\nmountpoint = " + mount +
           "\nusername = tester\npassword = " + kPassword +
           "\nlog_destination = Nothing\nposition = 48.1,11.5,520,0.02\nraw-out = " +
           raw.string() + "\nsampling-scale = 0.05\n";
  };
  const fs::perms private_file = fs::perms::owner_read | fs::perms::owner_write;
  const fs::path config =
      WriteFile(scratch.Path() / "ntrip-host.conf", config_text("TEST"), private_file);
  HostProcess host({"--config", config.string()}, {"NOTIFY_SOCKET=" + manager.Path()});
  ASSERT_TRUE(live.WaitUntil(
      [](const caster::ReplayCaster& c) { return c.Connection(0).served.size() >= 1500; }, 30s))
      << host.Stderr();

  WriteFile(config, config_text("TEST") + "mountpoit = OTHER\n", private_file);
  host.Signal(SIGHUP);
  ASSERT_TRUE(host.WaitForStderr("reload refused, nothing changed: ", 20s)) << host.Stderr();
  EXPECT_NE(host.Stderr().find("mountpoit"), std::string::npos) << host.Stderr();

  fs::rename(raw, scratch.Path() / "raw.rtcm.1");
  WriteFile(config, config_text("OTHER"), private_file);
  host.Signal(SIGHUP);
  ASSERT_TRUE(host.WaitForStderr("reloaded the configuration: now on 127.0.0.1:" +
                                     std::to_string(live.Port()) + "/OTHER",
                                 20s))
      << host.Stderr();
  ASSERT_TRUE(live.WaitUntil(
      [](const caster::ReplayCaster& c) {
        return c.ConnectionCount() >= 2 && c.Connection(1).served.size() >= 1500;
      },
      30s))
      << host.Stderr();
  host.Signal(SIGTERM);
  ASSERT_EQ(host.WaitForExit(kPromptExit), std::optional<int>(0)) << host.Stderr();

  ASSERT_EQ(live.ConnectionCount(), 2u) << host.Stderr();
  EXPECT_NE(live.Connection(1).request.find("GET /OTHER "), std::string::npos);
  const auto bytes = [](const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };
  const std::string before = bytes(scratch.Path() / "raw.rtcm.1");
  const std::string after = bytes(raw);
  EXPECT_FALSE(after.empty()) << "the renamed file was not created again";
  // The first connection's bytes across both files, as far as the host read them before the
  // switch, then the second's until the stop.
  const std::string written = before + after;
  const auto common = [](std::string_view a, std::string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
  };
  const std::size_t first = common(written, live.Connection(0).served);
  EXPECT_GE(first, before.size());
  const std::string_view rest = std::string_view(written).substr(first);
  EXPECT_EQ(common(rest, live.Connection(1).served), rest.size()) << "bytes of no connection";
  EXPECT_GE(rest.size(), 1u);
  // Ready again after each reload, the refused one included.
  EXPECT_TRUE(manager.WaitFor("RELOADING=1", 1s, 2));
  EXPECT_TRUE(manager.WaitFor("READY=1", 1s, 3));
  EXPECT_EQ(HostProcess::Occurrences(host.Stderr(), "stopping ("), 1) << host.Stderr();
}

}  // namespace
