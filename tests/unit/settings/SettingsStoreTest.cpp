/*
 * Tests the settings store through writeSetting, readSetting and readSettingText, with each test
 * pointing XDG_CONFIG_HOME at a fresh temporary folder. The cases cover round trips of awkward
 * names and values, the size limit of SettingBuffer, a corrupt file, two processes writing at
 * once, a lock held elsewhere, and passwords that must not appear in the settings file.
 * writeSetting answers 1 on success and 0 on failure. readSetting answers the value's length in
 * bytes, or 0 for anything it cannot give.
 */
#include "SecretStore.h"
#include "SettingsStore.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillorbit;

namespace {

// Reads the whole settings file as raw bytes, so tests can look for text that must or must not
// appear in it.
std::string fileText()
{
    std::ifstream in(settingsFilePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& text)
{
    // The folder is created first, since each test starts from an empty one.
    std::filesystem::create_directories(std::filesystem::path(settingsFilePath()).parent_path());
    std::ofstream(settingsFilePath()) << text;
}

// Every test gets an empty settings folder of its own.
class SettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/quillorbit-settings-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        m_folder = folder;
        g_setenv("XDG_CONFIG_HOME", folder, true);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string m_folder;
};

// It adds nothing to SettingsTest; it only groups the tests that expect a password write to fail.
class NoSecretService : public SettingsTest { };

TEST_F(SettingsTest, ReadsBackWhatWasWritten)
{
    struct {
        std::u16string name;
        std::u16string value;
    } cases[] = {
        { u"username", u"张三" },
        { u"auto", u"off" },
        { u"a name with = [brackets] and\nbreaks", u"line1\nline2 ; # not a comment" },
        { u"", u"the empty name" },
        { u"long", std::u16string(254, u'长') },
        { u"fits the buffer", std::u16string(255, u'x') },
    };
    // readSetting counts UTF-16 bytes, two per unit, so 254 units read as 508 and 255 units as
    // 510. Names holding equals signs, brackets or newlines, and the empty name, all round-trip.
    for (auto& c : cases) {
        EXPECT_EQ(writeSetting(c.name, c.value), 1);
        SettingBuffer buffer {};
        EXPECT_EQ(readSetting(c.name, buffer), static_cast<int>(c.value.size() * 2));
        EXPECT_EQ(readSettingText(c.name), c.value);
    }
}

TEST_F(SettingsTest, MissingEmptyAndOversizedValuesReadAsEmpty)
{
    SettingBuffer buffer {};
    EXPECT_EQ(readSetting(u"never written", buffer), 0);

    EXPECT_EQ(writeSetting(u"empty", u""), 1);
    EXPECT_EQ(readSetting(u"empty", buffer), 0);
    // An empty value is still written as its own line, yet it reads as 0 bytes, like a missing
    // one.
    EXPECT_NE(fileText().find("empty="), std::string::npos);

    // Written by another program: 256 units do not fit the 510-byte buffer.
    EXPECT_EQ(writeSetting(u"big", std::u16string(256, u'x')), 1);
    // 256 units would need 512 bytes, so the read answers 0 and leaves the buffer all zeros.
    EXPECT_EQ(readSetting(u"big", buffer), 0);
    for (char16_t unit : buffer)
        EXPECT_EQ(unit, 0);
}

TEST_F(SettingsTest, ACorruptFileReadsAsEmptyAndIsReplacedByTheNextWrite)
{
    // The next write replaces the whole file rather than merging into the unreadable text.
    writeFile("\x01\x02 this is [not a key file\n=\n");
    EXPECT_EQ(readSettingText(u"username"), u"");
    EXPECT_EQ(writeSetting(u"username", u"li"), 1);
    EXPECT_EQ(readSettingText(u"username"), u"li");
    EXPECT_EQ(fileText().find("not a key file"), std::string::npos);
}

// Builds the prefix followed by n in decimal; for example ('a', 42) gives u"a42".
std::u16string numbered(char16_t prefix, int n)
{
    std::u16string text(1, prefix);
    for (char c : std::to_string(n))
        text += char16_t(c);
    return text;
}

// Two processes, as the program and its web process are, each write their own names as fast as they
// can: every write is answered as stored, and every value is there at the end.
TEST_F(SettingsTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kWrites = 300;
    constexpr char16_t kPrefixes[] = { u'a', u'b' };
    int gate[2];
    // The pipe is a start gate: each child blocks reading it until every write end is closed.
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> writers;
    for (char16_t prefix : kPrefixes) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Both start together, once the gate opens.
            close(gate[1]);
            char byte;
            // End of file (0) is the signal to start; a byte or an error means something else
            // happened, so the child leaves with status 2.
            if (read(gate[0], &byte, 1) != 0)
                _exit(2);
            int failed = 0;
            for (int i = 0; i < kWrites; ++i)
                failed += writeSetting(numbered(prefix, i), numbered(u'v', i)) != 1;
            // _exit leaves without running exit handlers in the child. The status is 1 if any
            // write answered anything but 1.
            _exit(failed ? 1 : 0);
        }
        writers.push_back(pid);
    }
    close(gate[0]);
    // Closing both ends after the last fork opens the gate for both children at once.
    close(gate[1]);
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer's status " << status;
    }
    int lost = 0;
    for (char16_t prefix : kPrefixes)
        for (int i = 0; i < kWrites; ++i)
            lost += readSettingText(numbered(prefix, i)) != numbered(u'v', i);
    EXPECT_EQ(lost, 0);
}

// A writer that holds the lock and never lets go makes a write fail after a while, not hang; the file is
// left as it was, and the next write once the lock is free goes through.
TEST_F(SettingsTest, AWriteFailsWhileTheLockIsHeldElsewhere)
{
    EXPECT_EQ(writeSetting(u"auto", u"on"), 1);
    std::filesystem::create_directories(std::filesystem::path(settingsLockPath()).parent_path());
    // flock locks belong to the open file description, so this lock blocks writeSetting's own lock
    // even within the same process.
    int held = open(settingsLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // The write gives up and answers 0 while the lock is held, and the stored value stays "on".
    EXPECT_EQ(writeSetting(u"auto", u"off"), 0);
    EXPECT_EQ(readSettingText(u"auto"), u"on");
    // Closing the descriptor releases the lock.
    close(held);
    EXPECT_EQ(writeSetting(u"auto", u"off"), 1);
    EXPECT_EQ(readSettingText(u"auto"), u"off");
}

TEST_F(SettingsTest, PasswordIsNeverInClear)
{
    const std::u16string password = u"s3cr3t-密码";
    EXPECT_EQ(writeSetting(u"username", u"zhang"), 1);
    EXPECT_EQ(writeSetting(u"password", password), 1);
    EXPECT_EQ(readSettingText(u"password"), password);
    // The file never holds the password's text, yet reading it answers the original, and other
    // names still read beside it.
    EXPECT_EQ(fileText().find("s3cr3t"), std::string::npos);
    EXPECT_EQ(readSettingText(u"username"), u"zhang");

    // Emptied after a refused login.
    EXPECT_EQ(writeSetting(u"password", u""), 1);
    SettingBuffer buffer {};
    EXPECT_EQ(readSetting(u"password", buffer), 0);
}

TEST_F(SettingsTest, AClearPasswordIsReadUnchangedAndReplacedByTheNextWrite)
{
    writeFile("[Quillorbit]\npassword=old-clear\n");
    // A password stored in clear in the file is read as it stands.
    EXPECT_EQ(readSettingText(u"password"), u"old-clear");
    EXPECT_EQ(writeSetting(u"password", u"new-one"), 1);
    EXPECT_EQ(readSettingText(u"password"), u"new-one");
    std::string text = fileText();
    EXPECT_EQ(text.find("old-clear"), std::string::npos);
    // After the next write, neither the old clear value nor the new one appears in the file.
    EXPECT_EQ(text.find("new-one"), std::string::npos);
}

TEST_F(NoSecretService, PasswordWriteFailsAndStoresNothing)
{
    // A password write answers 0 and leaves the value neither in the file nor readable.
    EXPECT_EQ(writeSetting(u"password", u"would-be-clear"), 0);
    EXPECT_EQ(fileText().find("would-be-clear"), std::string::npos);
    EXPECT_EQ(readSettingText(u"password"), u"");
    // Other values still work.
    EXPECT_EQ(writeSetting(u"auto", u"on"), 1);
    EXPECT_EQ(readSettingText(u"auto"), u"on");
}

} // namespace
