#include "SystemError.h"

#include "Win32.h"

#include <string>

AnsiString SystemErrorText(uint32_t error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "別のプログラムがこのファイルを使用しているため、アクセスできません。";
    // A file that is being created can only be missing for want of its folder or drive (Wine
    // reports a missing drive as a missing file).
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return "指定されたパスが見つかりません。";
    case ERROR_ACCESS_DENIED:
        return "アクセスが拒否されました。";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "ディスクに十分な空き領域がありません。";
    case ERROR_WRITE_PROTECT:
        return "メディアは書き込み禁止になっています。";
    case ERROR_FILENAME_EXCED_RANGE:
        return "ファイル名または拡張子が長すぎます。";
    case ERROR_INVALID_NAME:
        return "ファイル名、ディレクトリ名、またはボリューム ラベルの構文が間違っています。";
    case ERROR_IO_DEVICE:
        return "I/O デバイス エラーが発生しました。";
    default:
        return FormatMessage("システム エラー %s が発生しました。", {std::to_string(error)});
    }
}
