#include "documents/DocxText.h"

#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <string_view>
#include <zip.h>

namespace lindora {

namespace {

// A main part beyond this is not a document a person wrote; refusing it keeps
// a crafted archive from exhausting memory.
constexpr zip_uint64_t kMaxPartBytes = zip_uint64_t(1) << 30;
constexpr int kMaxTableDepth = 32;

std::string_view LocalName(const char* name)
{
    const char* colon = std::strchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

// Elements whose content is not part of the visible main text: properties,
// deleted revisions, field instructions, drawings and text boxes (other
// stories), and the fallback copy of alternate content.
bool IsSkipped(std::string_view n)
{
    switch (n.empty() ? '\0' : n[0]) {
    case 'p':
        return n == "pPr" || n == "pict";
    case 'r':
        return n == "rPr" || n == "rt" || n == "rubyPr";
    case 'd':
        return n == "delText" || n == "del" || n == "drawing" || n == "delInstrText";
    case 'i':
        return n == "instrText";
    case 'm':
        return n == "moveFrom";
    case 'o':
        return n == "object";
    case 't':
        return n == "txbxContent" || n == "tblPr" || n == "tblGrid" || n == "trPr" || n == "tcPr";
    case 'F':
        return n == "Fallback";
    case 'f':
        return n == "fldData";
    case 's':
        return n == "sdtPr" || n == "sdtEndPr" || n == "sectPr";
    default:
        return false;
    }
}

class TextBuilder final {
public:
    explicit TextBuilder(std::string& out) : m_out(out) {}

    void container(pugi::xml_node parent, int depth)
    {
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const std::string_view n = LocalName(child.name());
            if (n == "p") {
                paragraph(child);
                m_out.append("\r\n");
            } else if (n == "tbl") {
                table(child, depth + 1);
            } else if (n == "sdt") {
                container(FindLocal(child, "sdtContent"), depth);
            } else if (n == "customXml" || n == "ins" || n == "moveTo" || n == "smartTag") {
                container(child, depth);
            }
        }
    }

private:
    static pugi::xml_node FindLocal(pugi::xml_node parent, std::string_view local)
    {
        for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element && LocalName(c.name()) == local)
                return c;
        return {};
    }

    void paragraph(pugi::xml_node p)
    {
        pugi::xml_node node = p.first_child();
        while (node) {
            bool descend = false;
            if (node.type() == pugi::node_element) {
                const std::string_view n = LocalName(node.name());
                if (n == "t") {
                    m_out.append(node.child_value());
                } else if (n == "tab") {
                    m_out.push_back('\t');
                } else if (n == "br" || n == "cr") {
                    m_out.append("\r\n");
                } else if (n == "noBreakHyphen") {
                    m_out.push_back('-');
                } else if (!IsSkipped(n)) {
                    descend = true;
                }
            }
            if (descend && node.first_child()) {
                node = node.first_child();
                continue;
            }
            while (node != p && !node.next_sibling())
                node = node.parent();
            if (node == p)
                break;
            node = node.next_sibling();
        }
    }

    // Cells of a row are joined by tabs, each row ends with CR LF; this is how
    // a table reads when its text is pasted as plain text.
    void table(pugi::xml_node tbl, int depth)
    {
        if (depth > kMaxTableDepth)
            return;
        forEachWrapped(tbl, "tr", [&](pugi::xml_node tr) {
            bool first = true;
            forEachWrapped(tr, "tc", [&](pugi::xml_node tc) {
                if (!first)
                    m_out.push_back('\t');
                first = false;
                const std::size_t start = m_out.size();
                container(tc, depth);
                // The cell's last paragraph mark is the cell's end, not a line.
                if (m_out.size() >= start + 2 && m_out.compare(m_out.size() - 2, 2, "\r\n") == 0)
                    m_out.resize(m_out.size() - 2);
            });
            m_out.append("\r\n");
        });
    }

    // Rows and cells may sit inside content controls or custom XML wrappers.
    template <typename F> void forEachWrapped(pugi::xml_node parent, std::string_view wanted, F&& f)
    {
        for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element)
                continue;
            const std::string_view n = LocalName(c.name());
            if (n == wanted)
                f(c);
            else if (n == "sdt")
                forEachWrapped(FindLocal(c, "sdtContent"), wanted, f);
            else if (n == "customXml")
                forEachWrapped(c, wanted, f);
        }
    }

    std::string& m_out;
};

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool ReadEntry(zip_t* archive, const char* name, std::string& out, std::string& why)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        why = "missing";
        return false;
    }
    if (st.size > kMaxPartBytes) {
        why = "too large";
        return false;
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(archive, name, 0));
    if (!file) {
        why = zip_strerror(archive);
        return false;
    }
    out.resize(static_cast<std::size_t>(st.size));
    zip_uint64_t done = 0;
    while (done < st.size) {
        const zip_int64_t got = zip_fread(file.get(), out.data() + done, st.size - done);
        if (got < 0) {
            why = zip_file_strerror(file.get());
            return false;
        }
        if (got == 0)
            break;
        done += static_cast<zip_uint64_t>(got);
    }
    if (done != st.size) {
        why = "truncated";
        return false;
    }
    return true;
}

// The main part is named by the package relationships; nearly always
// word/document.xml.
std::string MainPartName(zip_t* archive)
{
    std::string rels, why;
    if (ReadEntry(archive, "_rels/.rels", rels, why)) {
        pugi::xml_document doc;
        if (doc.load_buffer_inplace(rels.data(), rels.size(), pugi::parse_default)) {
            for (pugi::xml_node r : doc.document_element().children()) {
                const std::string_view type = r.attribute("Type").value();
                if (type.ends_with("/officeDocument")) {
                    std::string target = r.attribute("Target").value();
                    while (!target.empty() && target.front() == '/')
                        target.erase(0, 1);
                    if (!target.empty())
                        return target;
                }
            }
        }
    }
    return "word/document.xml";
}

} // namespace

DocumentText DocxXmlToText(std::string& xml)
{
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer_inplace(
        xml.data(), xml.size(), pugi::parse_escapes | pugi::parse_ws_pcdata_single, pugi::encoding_auto);
    if (!parsed)
        return DocumentText::Failure(std::string("文档内容无法解析（") + parsed.description() + "）");
    pugi::xml_node root = doc.document_element();
    pugi::xml_node body;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && LocalName(c.name()) == "body")
            body = c;
    if (!body)
        return DocumentText::Failure("文档没有正文部分");
    DocumentText result;
    result.text.reserve(xml.size() / 3);
    TextBuilder(result.text).container(body, 0);
    return result;
}

DocumentText ReadDocxText(const std::string& path)
{
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        std::string why = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return DocumentText::Failure("不是有效的 Word 文档（.docx）：" + path + "（" + why + "）");
    }
    const std::string part = MainPartName(archive.get());
    std::string xml, why;
    if (!ReadEntry(archive.get(), part.c_str(), xml, why))
        return DocumentText::Failure("不是有效的 Word 文档（.docx）：" + path + "（" + part + "：" + why +
                                     "）");
    archive.reset();
    return DocxXmlToText(xml);
}

} // namespace lindora
