#include "SecretStore.h"
#include "SettingsStore.h"

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <sstream>

using namespace quillorbit;

namespace {

std::string fileText()
{
    std::ifstream in(settingsFilePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& text)
{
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
    EXPECT_NE(fileText().find("empty="), std::string::npos);

    // Written by another program: 256 units do not fit the 510-byte buffer.
    EXPECT_EQ(writeSetting(u"big", std::u16string(256, u'x')), 1);
    EXPECT_EQ(readSetting(u"big", buffer), 0);
    for (char16_t unit : buffer)
        EXPECT_EQ(unit, 0);
}

TEST_F(SettingsTest, ACorruptFileReadsAsEmptyAndIsReplacedByTheNextWrite)
{
    writeFile("\x01\x02 this is [not a key file\n=\n");
    EXPECT_EQ(readSettingText(u"username"), u"");
    EXPECT_EQ(writeSetting(u"username", u"li"), 1);
    EXPECT_EQ(readSettingText(u"username"), u"li");
    EXPECT_EQ(fileText().find("not a key file"), std::string::npos);
}

TEST_F(SettingsTest, PasswordIsNeverInClear)
{
    const std::u16string password = u"s3cr3t-密码";
    EXPECT_EQ(writeSetting(u"username", u"zhang"), 1);
    EXPECT_EQ(writeSetting(u"password", password), 1);
    EXPECT_EQ(readSettingText(u"password"), password);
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
    EXPECT_EQ(readSettingText(u"password"), u"old-clear");
    EXPECT_EQ(writeSetting(u"password", u"new-one"), 1);
    EXPECT_EQ(readSettingText(u"password"), u"new-one");
    std::string text = fileText();
    EXPECT_EQ(text.find("old-clear"), std::string::npos);
    EXPECT_EQ(text.find("new-one"), std::string::npos);
}

TEST_F(NoSecretService, PasswordWriteFailsAndStoresNothing)
{
    EXPECT_EQ(writeSetting(u"password", u"would-be-clear"), 0);
    EXPECT_EQ(fileText().find("would-be-clear"), std::string::npos);
    EXPECT_EQ(readSettingText(u"password"), u"");
    // Other values still work.
    EXPECT_EQ(writeSetting(u"auto", u"on"), 1);
    EXPECT_EQ(readSettingText(u"auto"), u"on");
}

} // namespace
