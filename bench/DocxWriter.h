/*
 * Builds a .docx as a zip holding three parts: the content types, the package relation pointing at
 * word/document.xml, and that document part. WriteDocxArchive adds each part through AddZipEntry,
 * and nothing reaches the disk until zip_close succeeds; any failure throws std::runtime_error.
 */
#pragma once

// Writes minimal .docx archives (content types, package relations and the main
// document part) for the benchmarks that read generated Word documents.

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <zip.h>

namespace lindora::bench {

inline void AddZipEntry(zip_t* archive, const char* name, const std::string& content)
{
    // libzip reads the data only when the archive is closed, so the text is copied into a heap
    // buffer that outlives the caller's string; the last argument of 1 lets libzip free that
    // buffer.
    void* copy = std::malloc(content.size());
    std::memcpy(copy, content.data(), content.size());
    zip_source_t* source = zip_source_buffer(archive, copy, content.size(), 1);
    if (!source || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0)
        throw std::runtime_error(zip_strerror(archive));
}

// documentXml: the whole word/document.xml.
inline void WriteDocxArchive(const std::string& path, const std::string& documentXml)
{
    int error = 0;
    // ZIP_TRUNCATE empties a file already at path, so a rerun replaces it rather than adding to
    // it.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create " + path);
    AddZipEntry(
        archive, "[Content_Types].xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "</Types>");
    AddZipEntry(archive, "_rels/.rels",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                "Target=\"word/document.xml\"/></Relationships>");
    AddZipEntry(archive, "word/document.xml", documentXml);
    if (zip_close(archive) != 0) {
        // The message belongs to the archive, so it is copied before zip_discard releases the
        // handle.
        const std::string why = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error(why);
    }
}

} // namespace lindora::bench
