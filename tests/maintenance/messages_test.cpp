// Hostcare's Japanese texts come out as the exact bytes of code page 932.
#include "maintenance/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessagesTest, TextsAreCodePage932Bytes) {
    struct Case {
        HostcareText id;
        std::string bytes;
    } cases[] = {
        // その他ｴﾗｰ: hiragana and kanji in two bytes, half-width katakana in one
        {TEXT_OTHER_ERROR, "\x82\xbb\x82\xcc\x91\xbc\xb4\xd7\xb0"},
        // ｻｰﾋﾞｽ再起動処理開始: the voiced mark ﾞ is a byte of its own
        {TEXT_RESTART_BEGIN, "\xbb\xb0\xcb\xde\xbd\x8d\xc4\x8b\x4e\x93\xae\x8f\x88\x97\x9d\x8a\x4a\x8e\x6e"},
        // 接続ﾕｰｻﾞｰがいます。
        {TEXT_USERS_CONNECTED, "\x90\xda\x91\xb1\xd5\xb0\xbb\xde\xb0\x82\xaa\x82\xa2\x82\xdc\x82\xb7\x81\x42"},
        // 【%s 空き容量】%d%%: brackets and ASCII format characters
        {TEXT_FREE_SPACE, "\x81\x79%s \x8b\xf3\x82\xab\x97\x65\x97\xca\x81\x7a%d%%"},
        // ﾚｼﾞｽﾄﾘ取得ｴﾗｰ:[%s][%s]
        {TEXT_DETAIL_REGISTRY, "\xda\xbc\xde\xbd\xc4\xd8\x8e\xe6\x93\xbe\xb4\xd7\xb0:[%s][%s]"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(hostcareText(c.id)), c.bytes) << c.id;
}

TEST(MessagesTest, EveryTextConverts) {
    for (int id = 0; id < TEXT_COUNT; ++id) {
        std::string text = hostcareText(static_cast<HostcareText>(id));
        EXPECT_FALSE(text.empty()) << id;
        EXPECT_EQ(text.find('?'), std::string::npos) << id;  // no character without a code
    }
    EXPECT_STREQ(hostcareText(TEXT_COUNT), "");
}

}  // namespace
