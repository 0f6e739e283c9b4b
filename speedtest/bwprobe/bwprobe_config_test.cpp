/*
 * Checks the configuration parser and the URL helpers on short literal documents, mostly through
 * tables whose rows carry the input and the expected result. The server test mixes good and bad
 * blocks in one document to show that a bad block does not stop those after it. The last test
 * covers the configuration address built from a host setting, including the settings that must be
 * refused.
 */
#include "speedtest/bwprobe/bwprobe_config.h"

#include <gtest/gtest.h>

#include "common/sys/testing.h"
#include "speedtest/bwprobe/config_host.h"

namespace {

TEST(BwprobeConfig, ParametersAsTheDocumentGivesThem) {
    struct row {
        const char* what;
        const char* document;
        uint32_t testlength;
        uint32_t latencytestlength;
        uint32_t threadnum;
        const char* licensekey;
    };
    // The row without a quote shows that a search stops at the line's end: threadnum stays 0 and
    // does not take the 7 from the next line. That 7 also shows that a number needs only its
    // opening quote, while a string needs both, as the licensekey row proves.
    const row rows[] = {
        {"usual order",
         "threadnum = \"4\"\ntestlength = \"20\"\nlatencytestlength = \"3\"\nlicensekey = \"k1\"\n", 20, 3, 4,
         "k1"},
        // A plain substring search: the latency key listed first is found for both.
        {"latency key first", "latencytestlength = \"3\"\ntestlength = \"20\"\n", 3, 3, 0, ""},
        {"missing keys stay zero", "customer = \"x\"\n", 0, 0, 0, ""},
        {"a number line without a quote", "threadnum = 4\ntestlength = \"7\n", 7, 0, 0, ""},
        {"a string with one quote only", "licensekey = \"open\n", 0, 0, 0, ""},
        {"a negative number wraps as the board's", "threadnum = \"-1\"\n", 0, 0, 4294967295u, ""},
    };
    for (const row& r : rows) {
        speedtest_config config = parse_parameters(r.document);
        EXPECT_EQ(config.testlength, r.testlength) << r.what;
        EXPECT_EQ(config.latencytestlength, r.latencytestlength) << r.what;
        EXPECT_EQ(config.threadnum, r.threadnum) << r.what;
        EXPECT_EQ(config.licensekey, r.licensekey) << r.what;
    }
}

TEST(BwprobeConfig, ServerBlocksInDocumentOrder) {
    std::string long_name(130, 'a');
    // Seven blocks, of which three survive. The others fail for four reasons: no server key, no
    // port, port 0 and a name that is too long. The good URL at the end proves that the scan goes
    // on after each of them.
    std::string document =
        "servers = { host = \"st1.isp.lab:5060\" } { url = \"http://st2.isp.lab/st/upload.php\" }\n"
        "{ weight = \"3\" } { host = \"noport.isp.lab\" } { host = \"bad.isp.lab:0\" }\n"
        "{ url = \"http://" +
        long_name + "/x\" } { url = \"http://st3.isp.lab/upload.php\" }";
    std::vector<speedtest_server> servers = find_server(document);
    // Has to stop the test on a wrong count, because the lines below index the first three
    // elements.
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0].name, "st1.isp.lab");
    EXPECT_EQ(servers[0].port, 5060u);
    EXPECT_EQ(servers[0].type, server_type::host);
    EXPECT_EQ(servers[1].name, "http://st2.isp.lab/st/upload.php");
    EXPECT_EQ(servers[1].port, 0u);
    EXPECT_EQ(servers[1].type, server_type::url);
    EXPECT_EQ(servers[2].name, "http://st3.isp.lab/upload.php");
    for (const speedtest_server& server : servers) EXPECT_EQ(server.latency, kPresetLatency);
}

TEST(BwprobeConfig, NoServersWithoutTheServersKeyOrAClosingBrace) {
    // Without "servers =" the loop is never entered, although the block itself is well formed.
    EXPECT_TRUE(find_server("{ host = \"a:1\" }").empty());
    // Here the key and the opening brace are found, but the missing closing brace ends the scan
    // before anything is stored.
    EXPECT_TRUE(find_server("servers = { host = \"a:1\"").empty());
}

TEST(BwprobeConfig, UrlsOfAServersFiles) {
    struct row {
        const char* name;
        const char* host;
        const char* latency_url;
    };
    // The expected URLs carry the resolved address while the host column keeps the name, since the
    // two come from different fields of the server. The last row has no slash after the host at
    // all, which must give the same result as a file in the root.
    const row rows[] = {
        {"http://st.isp.lab/st/upload.php", "st.isp.lab", "http://10.0.0.1/st/latency.txt"},
        {"http://st.isp.lab/dir/sub/upload.php", "st.isp.lab", "http://10.0.0.1/dir/sub/latency.txt"},
        // No directory: the server's root.
        {"http://st.isp.lab/upload.php", "st.isp.lab", "http://10.0.0.1/latency.txt"},
        {"http://st.isp.lab", "st.isp.lab", "http://10.0.0.1/latency.txt"},
    };
    for (const row& r : rows) {
        // Filled by position, so the values must follow the order in which speedtest_server
        // declares its fields.
        speedtest_server server{r.name, "10.0.0.1", 0, server_type::url, kPresetLatency};
        EXPECT_EQ(server_host(server), r.host) << r.name;
        EXPECT_EQ(server_file_url(server.ip, server_directory(server), "latency.txt"), r.latency_url)
            << r.name;
    }
}

TEST(BwprobeConfig, ConfigurationHostSetting) {
    struct row {
        const char* host;
        std::optional<std::string> url;
    };
    // A plain host and a host with a port are accepted, and the port is kept in the URL. An empty
    // setting, a path or query, a user part, port 0 and text after the port each give no URL.
    const row rows[] = {
        {"speed.isp.lab", "http://speed.isp.lab/api/embed/quorvel/config2.php"},
        {"100.64.0.1:8080", "http://100.64.0.1:8080/api/embed/quorvel/config2.php"},
        {"", std::nullopt},
        {"evil.lab/other?", std::nullopt},
        {"user@evil.lab", std::nullopt},
        {"evil.lab:0", std::nullopt},
        {"evil.lab:80/x", std::nullopt},
    };
    for (const row& r : rows) EXPECT_EQ(bwprobe_config_url(r.host), r.url) << r.host;
}

}  // namespace
