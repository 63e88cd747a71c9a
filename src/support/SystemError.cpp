/*
 * Turns errno values and standard error codes into text for the user: a fixed table of Chinese
 * phrases for common errors, with related codes such as EACCES and EPERM sharing one phrase, and
 * the C library's own message for the rest.
 */
#include "support/SystemError.h"

#include <cerrno>
#include <cstring>

namespace lindora {

std::string ErrnoText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return "权限不足";
    case ENOSPC:
    case EDQUOT:
        return "磁盘空间不足";
    case ENAMETOOLONG:
        return "文件名过长";
    case ENOENT:
        return "文件不存在";
    case EROFS:
        return "只读文件系统";
    case EISDIR:
        return "是一个文件夹";
    case ENOTDIR:
        return "路径中有一项不是文件夹";
    case EEXIST:
        return "文件已存在";
    case EFBIG:
        return "文件过大";
    case EIO:
        return "读写错误";
    case EMFILE:
    case ENFILE:
        return "打开的文件过多";
    case ELOOP:
        return "符号链接层数过多";
    case EBUSY:
    case ETXTBSY:
        return "文件正被使用";
    case EXDEV:
        return "不能跨文件系统移动";
    default:
        break;
    }
    char buffer[256];
    // The GNU strerror_r returns its text, which may not be in the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::string ErrorText(const std::error_code& error)
{
    // Both categories hold errno values here, so they share the table; codes of any other category
    // keep their own wording.
    if (error.category() == std::generic_category() || error.category() == std::system_category())
        return ErrnoText(error.value());
    return error.message();
}

} // namespace lindora
