#include "SystemError.h"

#include <cerrno>
#include <string>

AnsiString SystemErrorText(int error)
{
    switch (error) {
    case ErrorSharingViolation:
        return "別のプログラムがこのファイルを使用しているため、アクセスできません。";
    case ENOENT:
    case ENOTDIR:
        return "指定されたパスが見つかりません。";
    case EACCES:
    case EPERM:
    case EISDIR:
        return "アクセスが拒否されました。";
    case ENOSPC:
    case EDQUOT:
        return "ディスクに十分な空き領域がありません。";
    case EEXIST:
        return "既に存在するファイルを作成することはできません。";
    case EROFS:
        return "メディアは書き込み禁止になっています。";
    case ENAMETOOLONG:
        return "ファイル名または拡張子が長すぎます。";
    case EINVAL:
    case EILSEQ:
        return "ファイル名、ディレクトリ名、またはボリューム ラベルの構文が間違っています。";
    case EIO:
        return "I/O デバイス エラーが発生しました。";
    default:
        return FormatMessage("システム エラー %s が発生しました。", {std::to_string(error)});
    }
}
