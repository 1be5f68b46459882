// signFileWithPfx: signing with the key and certificates of a PFX file, the
// chain completed from the system stores.
#pragma once

#include <string>
#include <string_view>

namespace varnock {

// Signs `AFilePath` into `ASigFilePath` (or, when `ASigFilePath` starts with
// "." and holds no "\", each ";"-separated item of `AFilePath` into the
// item's path followed by that extension) with the PFX's signer. Answers ""
// or the message of the failure: "Pfx file not found", "File not found: "
// and the path, "Неверный файл Pfx", "Неверный пароль к файлу Pfx", "В Pfx
// файле не найдено сертификатов", "Нет возможности построить полную
// цепочку сертификатов.", "Не удалось получить доступ к контейнеру
// закрытого ключа подписанта.", or the texts of the files signed, "87" for
// a signature path that leads to its document or to the PFX. The PFX's
// key is not left in the profile; only its first 256 UTF-16 units of the
// password count. Raises the stream errors of files that
// cannot be read or created.
std::string SignFileWithPfx(const std::string& AFilePath, const std::string& ASigFilePath,
                            const std::string& APfxFilePath, std::string_view APfxPassword);

}  // namespace varnock
