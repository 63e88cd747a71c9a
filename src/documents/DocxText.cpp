/*
 * Reads a .docx package with libzip and hands its main part to the markup scanner. ReadDocxText
 * opens the archive and finds the main part through the package relationships. It reads the part's
 * first 256 bytes ahead to learn the declared charset, then a DocxSource replays them before the
 * rest of the entry. A UTF-8 part is scanned in pieces; a part in another charset is gathered
 * whole, up to kMaxDocxPartBytes, and converted. When other stories are wanted, the headers and
 * footers the scanner collects and the footnote, comment and endnote parts are read afterwards and
 * appended in Word 97-2003 story order.
 */
#include "documents/DocxText.h"

#include "documents/DocxScanner.h"
#include "support/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <vector>
#include <zip.h>

namespace lindora {

namespace {

// Footnotes, headers, comments and the like are read whole, up to this size.
constexpr std::size_t kMaxStoryBytes = std::size_t(64) << 20;

// Why libzip could not read the archive or its part `part`, in the user's words;
// systemError: the errno behind a failed open or read, 0 when unknown.
std::string ZipErrorText(int zipError, int systemError, const std::string& part)
{
    // Codes about the whole archive need no part name; codes about one entry include `part`, which
    // is empty when the archive could not be opened at all.
    switch (zipError) {
    case ZIP_ER_NOZIP:
        return "不是 zip 压缩包";
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
        return "压缩包不完整（文件被截断或已损坏）";
    case ZIP_ER_NOENT:
        return "压缩包中没有文档正文 " + part;
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return part + " 已损坏，无法解压";
    case ZIP_ER_COMPNOTSUPP:
        return part + " 的压缩方式不受支持";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return "文档已加密";
    case ZIP_ER_MULTIDISK:
        return "分卷压缩包不受支持";
    case ZIP_ER_MEMORY:
        return "内存不足";
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
        // Open, read, seek and tell failures come from the file system, so the errno, when known,
        // is shown in the system's own wording.
        return systemError != 0 ? "无法读取文件：" + ErrnoText(systemError) : "无法读取文件";
    default:
        // Any other libzip code is shown as its number.
        return "压缩包无法读取（错误 " + std::to_string(zipError) + "）";
    }
}

// Whether the file starts as a zip archive does: such a file that libzip does not
// take as one was cut short (its directory sits at the end) or damaged.
bool StartsAsZip(const std::string& path)
{
    char magic[4] = {};
    std::ifstream in(path, std::ios::binary);
    // Compares against the zip local-file signature; a file that cannot be opened or is shorter
    // than four bytes fails the read and counts as not a zip.
    return in.read(magic, sizeof magic) && std::string_view(magic, sizeof magic) == "PK\x03\x04";
}

// Deleters for unique_ptr; zip_discard closes the read-only archive without writing anything back.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Reads one entry whole. Returns empty when the entry is missing, its size is unknown or above
// `limit` (1 MB by default), it cannot be opened, or fewer bytes arrive than its stated size;
// callers cannot tell these from an empty entry and treat all of them as nothing to read.
std::string ReadSmallEntry(zip_t* archive, const char* name, std::size_t limit = std::size_t(1) << 20)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > limit)
        return {};
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(archive, name, 0));
    if (!file)
        return {};
    // Sized from the directory's stated size, which the check above bounds by `limit`, so a large
    // claimed size allocates nothing.
    std::string out(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t got = zip_fread(file.get(), out.data(), st.size);
    if (got != static_cast<zip_int64_t>(st.size))
        return {};
    return out;
}

// The main part is named by the package relationships; nearly always
// word/document.xml.
std::string MainPartName(zip_t* archive)
{
    // A missing or unparsable _rels/.rels falls through to the default name.
    std::string rels = ReadSmallEntry(archive, "_rels/.rels");
    pugi::xml_document doc;
    if (!rels.empty() && doc.load_buffer_inplace(rels.data(), rels.size(), pugi::parse_default)) {
        for (pugi::xml_node r : doc.document_element().children()) {
            const std::string_view type = r.attribute("Type").value();
            // Any relationship type ending in /officeDocument is accepted, whatever the URI before
            // it.
            if (type.ends_with("/officeDocument")) {
                std::string target = r.attribute("Target").value();
                // Package targets are absolute from the archive root while zip entry names carry
                // no leading slash, so /word/document.xml becomes word/document.xml; a target of
                // only slashes is skipped.
                while (!target.empty() && target.front() == '/')
                    target.erase(0, 1);
                if (!target.empty())
                    return target;
            }
        }
    }
    return "word/document.xml";
}

// The parts that the main part names, by relationship id: its type's last
// word ("header", "footnotes", ...) and the part's name in the archive.
struct PartLink {
    std::string kind;
    std::string name;
};

std::map<std::string, PartLink> PartLinks(zip_t* archive, const std::string& mainPart)
{
    // A part's relationships sit in a _rels folder beside it: word/document.xml gives folder word/
    // and rels name word/_rels/document.xml.rels; a main part at the archive root gives
    // _rels/<name>.rels.
    const std::size_t slash = mainPart.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : mainPart.substr(0, slash + 1);
    const std::string relsName = folder + "_rels/" + mainPart.substr(folder.size()) + ".rels";
    std::string rels = ReadSmallEntry(archive, relsName.c_str());
    std::map<std::string, PartLink> links;
    pugi::xml_document doc;
    if (rels.empty() || !doc.load_buffer_inplace(rels.data(), rels.size(), pugi::parse_default))
        return links;
    for (pugi::xml_node r : doc.document_element().children()) {
        // External targets point outside the package and are not parts to read.
        if (std::string_view(r.attribute("TargetMode").value()) == "External")
            continue;
        const std::string_view type = r.attribute("Type").value();
        std::string target = r.attribute("Target").value();
        if (target.empty())
            continue;
        // An absolute target loses its leading slashes; a relative one is taken from the main
        // part's folder, so header1.xml becomes word/header1.xml. Any ../ segments stay as
        // written.
        if (target.front() == '/')
            target.erase(0, target.find_first_not_of('/'));
        else
            target = folder + target;
        // The kind is the text after the type's last slash; with no slash, rfind gives npos and
        // npos + 1 wraps to 0, so the whole type is kept. A repeated Id keeps the last
        // relationship.
        links[r.attribute("Id").value()] = {std::string(type.substr(type.rfind('/') + 1)), target};
    }
    return links;
}

// The text of the parts beside the body, in the order a Word 97-2003 file
// keeps its stories: footnotes, headers and footers, comments, endnotes.
std::string SideStoriesText(zip_t* archive, const std::string& mainPart, std::vector<HeaderFooterRef> refs)
{
    const std::map<std::string, PartLink> links = PartLinks(archive, mainPart);
    std::vector<std::string> parts;
    // Appends every linked part of one kind in the map's order, by Id as strings, so rId10 comes
    // before rId2.
    auto partsOfKind = [&](std::string_view kind) {
        for (const auto& [id, link] : links)
            if (link.kind == kind)
                parts.push_back(link.name);
    };
    partsOfKind("footnotes");
    // Stable, so refs with equal section and rank keep the scanner's order; section 0 rank 5 still
    // sorts before section 1 rank 0.
    std::stable_sort(refs.begin(), refs.end(), [](const HeaderFooterRef& a, const HeaderFooterRef& b) {
        return a.section != b.section ? a.section < b.section : a.rank < b.rank;
    });
    for (const HeaderFooterRef& ref : refs) {
        const auto link = links.find(ref.id);
        // A header or footer that several sections name is read once, at its first place; an id
        // with no relationship is skipped.
        if (link != links.end() && std::find(parts.begin(), parts.end(), link->second.name) == parts.end())
            parts.push_back(link->second.name);
    }
    partsOfKind("comments");
    partsOfKind("endnotes");

    std::string text;
    for (const std::string& name : parts) {
        // Each side part is read whole up to kMaxStoryBytes; one that is too large, missing or
        // unreadable adds nothing, and the rest are still read.
        const std::string xml = ReadSmallEntry(archive, name.c_str(), kMaxStoryBytes);
        if (!xml.empty())
            text += DocxPartXmlToText(xml, 1 << 20, false, nullptr).text;
    }
    return text;
}

} // namespace

DocumentText DocxXmlToText(std::string_view xml, std::size_t chunkSize)
{
    return DocxPartXmlToText(xml, chunkSize, true, nullptr);
}

DocumentText ReadDocxText(const std::string& path, DocxStories stories)
{
    int error = 0;
    // errno is cleared before zip_open and saved right after, so the value passed on belongs to
    // this open and not to a later call.
    errno = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
    const int openErrno = errno;
    auto broken = [&](const std::string& why) {
        return DocumentText::Failure("不是有效的 Word 文档（.docx）：" + path + "（" + why + "）");
    };
    if (!archive) {
        // A missing file is reported with the system's text for ENOENT.
        if (error == ZIP_ER_NOENT)
            return broken(ErrnoText(ENOENT));
        // When libzip says the file is not a zip but it begins with the zip signature, the message
        // says the archive is incomplete instead.
        if (error == ZIP_ER_NOZIP && StartsAsZip(path))
            return broken(ZipErrorText(ZIP_ER_INCONS, 0, {}));
        return broken(ZipErrorText(error, openErrno, {}));
    }
    const std::string part = MainPartName(archive.get());
    // Errors in the main part carry its name, with libzip's zip and system codes taken from
    // whichever object failed, the archive or the open file.
    auto partError = [&](zip_error_t* error) {
        return broken(ZipErrorText(zip_error_code_zip(error), zip_error_code_system(error), part));
    };
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(archive.get(), part.c_str(), 0));
    if (!file)
        return partError(zip_get_error(archive.get()));

    // The first bytes tell the part's charset; the rest streams through.
    char head[256];
    // A short part gives fewer than 256 bytes, possibly none; only a negative count is an error.
    const zip_int64_t headSize = zip_fread(file.get(), head, sizeof head);
    if (headSize < 0)
        return partError(zip_file_get_error(file.get()));
    const std::string_view headView(head, static_cast<std::size_t>(headSize));
    bool readFailed = false;
    // Replays the bytes already in `head`, then reads the rest of the entry. A read error is
    // remembered in readFailed as well as returned, because the streaming path sees only the
    // scanner's result and checks the flag afterwards. `head` and `file` must outlive every call.
    DocxSource source = [&, offset = std::size_t(0)](char* dst, std::size_t max) mutable -> long long {
        if (offset < headView.size()) {
            const std::size_t n = std::min(max, headView.size() - offset);
            std::memcpy(dst, headView.data() + offset, n);
            offset += n;
            return static_cast<long long>(n);
        }
        const zip_int64_t got = zip_fread(file.get(), dst, max);
        readFailed = readFailed || got < 0;
        return got;
    };

    std::vector<HeaderFooterRef> refs;
    // Headers and footers are collected only when other stories follow the body.
    std::vector<HeaderFooterRef>* wantedRefs = stories == DocxStories::BodyThenOthers ? &refs : nullptr;
    DocumentText result;
    // A declared charset other than UTF-8 needs the whole part for conversion, so the part is
    // gathered in memory and refused once it passes kMaxDocxPartBytes.
    if (!DeclaredXmlCharset(headView).empty()) {
        std::string whole;
        char buffer[1 << 16];
        long long got = 0;
        // The source gives 0 at the end and -1 on error; the loop stops on either, and got tells
        // which.
        while ((got = source(buffer, sizeof buffer)) > 0) {
            whole.append(buffer, static_cast<std::size_t>(got));
            if (whole.size() > kMaxDocxPartBytes)
                return broken(part + "：文档过大");
        }
        if (got < 0)
            return partError(zip_file_get_error(file.get()));
        result = DocxPartXmlToText(whole, 1 << 20, true, wantedRefs);
    } else {
        zip_stat_t st;
        zip_stat_init(&st);
        // The entry's size, capped at kMaxDocxPartBytes, only sizes the scanner's buffers; it is 0
        // when libzip does not know it.
        const std::size_t partSize =
            zip_stat(archive.get(), part.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)
                ? static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, kMaxDocxPartBytes))
                : 0;
        result = ScanDocxPart(source, 1 << 20, partSize, true, wantedRefs);
        // A read error in the middle of the stream replaces whatever partial result the scanner
        // returned.
        if (readFailed)
            return partError(zip_file_get_error(file.get()));
    }
    // Side stories are appended only to a successful body, so a failure keeps its reason
    // unchanged.
    if (result.ok() && wantedRefs)
        result.text += SideStoriesText(archive.get(), part, std::move(refs));
    return result;
}

} // namespace lindora
