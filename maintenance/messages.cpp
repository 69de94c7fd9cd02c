// The Japanese texts of Hostcare, written here as they read, and turned into
// code page 932 bytes once, on first use. Half-width katakana stay half-width
// (single bytes 0xA1 to 0xDF in code page 932).
#include "messages.h"

#include <cstdarg>
#include <string>

#include "platform/winapi.h"

namespace {

const char16_t* const sources[TEXT_COUNT] = {
    u"その他ｴﾗｰ",
    u"対象製品がｲﾝｽﾄｰﾙされていません。",
    u"認証情報ﾌｧｲﾙﾒﾝﾃﾅﾝｽﾂｰﾙを起動できませんでした。",
    u"認証情報ﾌｧｲﾙﾒﾝﾃﾅﾝｽに失敗しました。",
    u"ｻｰﾋﾞｽ再起動処理開始",
    u"ｻｰﾋﾞｽ再起動処理終了",
    u"ｻｰﾋﾞｽ再起動処理がｴﾗｰ終了しました。Hostcare.logを参照してください。",
    u"ﾚｼﾞｽﾄﾘ取得ｴﾗｰ:[%s][%s]",
    u"下位ﾓｼﾞｭｰﾙｴﾗｰ発生:[%s]",
    u"Hostcare.ini読込みｴﾗｰ:[%s][%s]",
    u"ﾊﾟｽ取得ｴﾗｰ",
    u"起動ｴﾗｰ",
    u"%sｻｰﾋﾞｽが存在しません。",
    u"%sｻｰﾋﾞｽが停止されていました。ｼｽﾃﾑに異常が無いか確認してください。",
    u"%sｻｰﾋﾞｽを停止できません。",
    u"%sｻｰﾋﾞｽｽﾃｰﾀｽを変更できません。",
    u"情報",
    u"【%s 空き容量】%d%%",
    u"【ｻｰﾊﾞｰ停止】%sﾄﾞﾗｲﾌﾞの空き容量が%d%%以下です。ﾄﾞﾗｲﾌﾞの容量を増やしてください。",
    u"【警告】%s の空き容量が%d%%以下です。ﾄﾞﾗｲﾌﾞの容量を増やしてください。",
    u"%sﾄﾞﾗｲﾌﾞの空き容量を取得出来ませんでした。",
    u"接続ﾕｰｻﾞｰ数を取得できませんでした。",
    u"接続ﾕｰｻﾞｰがいます。",
    u"接続ﾕｰｻﾞｰがいるため処理を中断します。",
    u"ｽｹｼﾞｭｰﾙ起動中です。起動時間を調整してください。",
    u"ｽｹｼﾞｭｰﾙ再開に失敗しました。",
};

// What a text says when it cannot be turned into code page 932 (the
// conversion failed): plain ASCII with the same placeholders, so that no
// record or entry goes out without a message.
const char* const fallbacks[TEXT_COUNT] = {
    "Other error",
    "No product of the suite is installed.",
    "The ticket cleanup tool could not be started.",
    "The ticket cleanup tool failed.",
    "Service restart begins",
    "Service restart ended",
    "Service restart ended in error. See Hostcare.log.",
    "Registry read error:[%s][%s]",
    "Lower module error:[%s]",
    "Hostcare.ini read error:[%s][%s]",
    "Path not found",
    "Start error",
    "The %s service does not exist.",
    "The %s service was stopped. Check the system for faults.",
    "The %s service cannot be stopped.",
    "The start type of the %s service cannot be changed.",
    "Information",
    "[%s free space] %d%%",
    "[Server stop] Drive %s has %d%% free space or less. Add capacity to the drive.",
    "[Warning] %s has %d%% free space or less. Add capacity to the drive.",
    "The free space of drive %s could not be read.",
    "The number of connected users could not be read.",
    "Users are connected.",
    "Users are connected; the run is abandoned.",
    "A schedule is running. Adjust the start time.",
    "The schedules could not be resumed.",
};

std::string texts[TEXT_COUNT];
bool converted[TEXT_COUNT] = {};

std::string toShiftJis(const char16_t* text) {
    LPCWSTR wide = reinterpret_cast<LPCWSTR>(text);
    int size = WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string bytes(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, 0, wide, -1, &bytes[0], size, nullptr, nullptr) != size)
        return std::string();
    bytes.resize(static_cast<size_t>(size - 1));  // the terminator stays out of the text
    return bytes;
}

}  // namespace

const char* hostcareText(HostcareText id) {
    if (id < 0 || id >= TEXT_COUNT) return "";
    // A text whose conversion failed is tried again at its next use; until
    // then it stands in ASCII.
    if (!converted[id]) {
        texts[id] = toShiftJis(sources[id]);
        converted[id] = !texts[id].empty();
        if (!converted[id]) return fallbacks[id];
    }
    return texts[id].c_str();
}

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int length = vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length) + 1);
        vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return text;
}
