#pragma once

#include <string>
#include <system_error>

namespace lindora {

// Why a system call failed, in the words the program shows its user: the common
// errno values in Chinese ("权限不足", "磁盘空间不足", "文件名过长", "文件不存在",
// "只读文件系统" ...), any other in the system's own text.
std::string ErrnoText(int error);

// The same for an error code of the standard library (std::filesystem); codes
// of other categories give their own message.
std::string ErrorText(const std::error_code& error);

} // namespace lindora
