// zavex as an installer: a release with a real shared library reached through
// its version links, scripts and an empty folder is packed, unpacked on
// "another machine" by the archive program and by zavex extract, and run.
// Also what create leaves out, and what it warns about links.
#include <sys/stat.h>
#include <unistd.h>

#include "archive_format.h"
#include "archiver_fixture.h"

namespace zavex::test {
namespace {

const char kCompiler[] = "/usr/bin/g++";

std::string link_at(const std::string& path) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n < 0 ? "" : std::string(target, size_t(n));
}

class InstallerTest : public ArchiverTest {
protected:
    ProcessResult compile(const std::vector<std::string>& args) {
        std::vector<std::string> argv{kCompiler};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions options;
        options.cwd = home.path;
        options.env = {"PATH=/usr/bin:/bin"};
        return run_process(argv, options);
    }

    // rel/: bin/demo linked against lib/libdemo.so.1 (its soname), which is a
    // link to libdemo.so.1.2.3; libdemo.so links to the soname; a start
    // script; docs; an empty plugins folder.
    void make_release() {
        put("src/demo_lib.cpp", "extern \"C\" const char* demo_greeting() { return \"hello from libdemo\"; }\n");
        put("src/demo.cpp",
            "#include <cstdio>\nextern \"C\" const char* demo_greeting();\n"
            "int main() { std::puts(demo_greeting()); return 0; }\n");
        make_dirs(at("rel/lib"));
        make_dirs(at("rel/bin"));
        make_dirs(at("rel/plugins"));
        const ProcessResult lib = compile({"-shared", "-fPIC", "-Wl,-soname,libdemo.so.1", "-o",
                                           "rel/lib/libdemo.so.1.2.3", "src/demo_lib.cpp"});
        ASSERT_EQ(lib.exit_code, 0) << lib.err;
        ASSERT_EQ(symlink("libdemo.so.1.2.3", at("rel/lib/libdemo.so.1").c_str()), 0);
        ASSERT_EQ(symlink("libdemo.so.1", at("rel/lib/libdemo.so").c_str()), 0);
        const ProcessResult program = compile(
            {"-o", "rel/bin/demo", "src/demo.cpp", "-Lrel/lib", "-ldemo", "-Wl,-rpath,$ORIGIN/../lib"});
        ASSERT_EQ(program.exit_code, 0) << program.err;
        put("rel/run.sh", "#!/bin/sh\nexec \"$(dirname \"$0\")/bin/demo\"\n", 0755);
        put("rel/doc/README", "Demo release\n");
    }

    // Checks an unpacked release in `dir` and runs its start script.
    void expect_release_runs(const std::string& dir) {
        EXPECT_EQ(link_at(dir + "/lib/libdemo.so.1"), "libdemo.so.1.2.3");
        EXPECT_EQ(link_at(dir + "/lib/libdemo.so"), "libdemo.so.1");
        struct stat st;
        ASSERT_EQ(stat((dir + "/plugins").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        const ProcessResult ran = run_process({dir + "/run.sh"});
        EXPECT_EQ(ran.exit_code, 0) << ran.err;
        EXPECT_EQ(ran.out, "hello from libdemo\n");
    }
};

TEST_F(InstallerTest, ReleaseWithVersionLinksRunsAfterEitherExtraction) {
    if (access(kCompiler, X_OK) != 0) GTEST_SKIP() << "no C++ compiler at " << kCompiler << " to build the release";
    make_release();
    if (HasFatalFailure()) return;
    const ProcessResult packed = run({"create", "app.sfx", "-C", "rel", "."});
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    EXPECT_EQ(packed.err.find("warning"), std::string::npos) << packed.err;  // every link stays inside

    // On the other machine: mkdir app && cd app && ../app.sfx
    make_dirs(at("app"));
    const ProcessResult unpacked = run_archive(at("app.sfx"), at("app"));
    ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
    expect_release_runs(at("app"));

    ASSERT_EQ(run({"extract", "app.sfx", "-d", "again"}).exit_code, 0);
    expect_release_runs(at("again"));

    const ProcessResult listed = run({"list", "app.sfx"});
    EXPECT_NE(listed.out.find(" lib/libdemo.so.1 -> libdemo.so.1.2.3\n"), std::string::npos) << listed.out;
}

TEST_F(InstallerTest, LinksLeavingThePackedTreeAreStoredWithAWarning) {
    put("in/sub/f.txt", "f\n");
    ASSERT_EQ(symlink("/etc/hostname", at("in/absolute").c_str()), 0);
    ASSERT_EQ(symlink("../../outside", at("in/sub/up").c_str()), 0);
    ASSERT_EQ(symlink("../f.txt", at("in/sub/inside").c_str()), 0);  // dangling, but inside
    const ProcessResult r = run({"create", "out.sfx", "in"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("in/absolute: link to an absolute path (/etc/hostname), stored as it is"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("in/sub/up: link to a place outside the packed tree (../../outside)"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("in/sub/inside"), std::string::npos) << r.err;
    EXPECT_EQ(stored_names("out.sfx"),
              (std::vector<std::string>{"in\\absolute", "in\\sub\\f.txt", "in\\sub\\inside", "in\\sub\\up"}));
}

// Every input left out but special files counts and fails the run; the
// archive still holds the rest.
TEST_F(InstallerTest, InputsLeftOutFailCreate) {
    put("in/ok.txt", "ok\n");
    put("c:notes.txt", "drive\n");
    put("in/back\\slash", "b\n");
    put("in/" + std::string(200, 'd') + "/" + std::string(60, 'n'), "long\n");
    ASSERT_EQ(mkfifo(at("in/fifo").c_str(), 0644), 0);
    const ProcessResult r = run({"create", "out.sfx", "in", "c:notes.txt"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("c:notes.txt: name starts with a drive, which extraction would drop, left out"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("in/fifo: special file left out"), std::string::npos) << r.err;
    const std::string last_line = "zavex: 3 inputs left out\n";
    ASSERT_GE(r.err.size(), last_line.size());
    EXPECT_EQ(r.err.substr(r.err.size() - last_line.size()), last_line);
    EXPECT_EQ(stored_names("out.sfx"), std::vector<std::string>{"in\\ok.txt"});

    // Only special files left out: a success.
    const ProcessResult special = run({"create", "special.sfx", "in/ok.txt", "in/fifo"});
    EXPECT_EQ(special.exit_code, 0) << special.err;
}

}  // namespace
}  // namespace zavex::test
