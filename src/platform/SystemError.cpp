#include "SystemError.h"

#include <string>

AnsiString SystemErrorText(const SystemError& error)
{
    switch (error.kind) {
    case SystemErrorKind::NotFound:
        return "指定されたパスが見つかりません。";
    case SystemErrorKind::AccessDenied:
        return "アクセスが拒否されました。";
    case SystemErrorKind::InUse:
        return "別のプログラムがこのファイルを使用しているため、アクセスできません。";
    case SystemErrorKind::DiskFull:
        return "ディスクに十分な空き領域がありません。";
    case SystemErrorKind::ReadOnlyMedium:
        return "メディアは書き込み禁止になっています。";
    case SystemErrorKind::NameTooLong:
        return "ファイル名または拡張子が長すぎます。";
    case SystemErrorKind::BadName:
        return "ファイル名、ディレクトリ名、またはボリューム ラベルの構文が間違っています。";
    case SystemErrorKind::IoError:
        return "I/O デバイス エラーが発生しました。";
    case SystemErrorKind::AlreadyExists:
        return "既に存在するファイルを作成することはできません。";
    case SystemErrorKind::Other:
        break;
    }
    return FormatMessage("システム エラー %s が発生しました。", {std::to_string(error.code)});
}
