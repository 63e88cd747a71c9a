#pragma once

// Shared by bench/FileSearchBench.cpp and bench/SearchPageUiBench.cpp: a
// generated tree of mixed documents to search, with the keyword count of every
// file known from the generation, and a plain tree of many small files to list.

#include "DocxWriter.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace lindora::bench {

// Never produced by the filler text, so every occurrence is one the generator put there.
inline constexpr const char* kSearchKeyword = "Lindora检索";

// A private folder under $TMPDIR (else /tmp), removed with its content.
class ScratchFolder final {
public:
    explicit ScratchFolder(const char* purpose)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/lindora-" + purpose + "-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

struct GeneratedDocument {
    std::string path;
    std::int64_t count = 0; // occurrences of kSearchKeyword in its text
};

// 10 folders, each with 100 documents and 9 subfolders of 100 documents: 10,000
// documents, .txt, .html and .docx in turn, of 1 to 9 KB of text each (about 50
// MB in all), holding the keyword 0 to 6 times. `documents` is in the order of
// a depth-first listing (a folder's files, then its subfolders), the order the
// search lists them in.
class DocumentTree final {
public:
    DocumentTree() : m_folder("searchbench")
    {
        int index = 0;
        for (int d = 0; d < 10; ++d) {
            const std::string top = m_folder.path() + "/d" + std::to_string(d);
            writeFolder(top, index);
            for (int e = 0; e < 9; ++e)
                writeFolder(top + "/e" + std::to_string(e), index);
        }
    }

    const std::string& root() const { return m_folder.path(); }
    const std::vector<GeneratedDocument>& documents() const { return m_documents; }
    std::uint64_t textBytes() const { return m_textBytes; }

private:
    void writeFolder(const std::string& folder, int& index)
    {
        std::filesystem::create_directories(folder);
        for (int i = 0; i < 100; ++i, ++index)
            writeDocument(folder, index);
    }

    std::uint32_t next()
    {
        m_seed = m_seed * 1103515245u + 12345u;
        return m_seed >> 8;
    }

    // A paragraph of about 300 bytes: Han characters and now and then an English word.
    std::string paragraph()
    {
        std::string text;
        while (text.size() < 300) {
            if (next() % 8 == 0) {
                text += " translation ";
                continue;
            }
            const std::uint32_t cp = 0x4E00 + next() % 0x5000;
            text.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            text.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        return text;
    }

    void writeDocument(const std::string& folder, int index)
    {
        const std::size_t target = 1024 * (1 + next() % 9);
        const int occurrences = index % 7;
        std::vector<std::string> paragraphs;
        std::size_t size = 0;
        while (size < target) {
            paragraphs.push_back(paragraph());
            size += paragraphs.back().size() + 1;
        }
        for (int k = 0; k < occurrences; ++k) {
            std::string& into = paragraphs[next() % paragraphs.size()];
            // At an end of the paragraph, so no insertion splits an earlier one.
            into.insert(k % 2 == 0 ? 0 : into.size(), kSearchKeyword);
            size += std::string(kSearchKeyword).size();
        }
        m_textBytes += size;

        char name[32];
        std::snprintf(name, sizeof name, "f%05d", index);
        std::string path = folder + "/" + name;
        switch (index % 3) {
        case 0: {
            path += ".txt";
            std::string text;
            for (const std::string& p : paragraphs)
                text += p + "\n";
            writeFile(path, text);
            break;
        }
        case 1: {
            path += ".html";
            std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>文档</title>"
                               "</head>\n<body>\n";
            for (const std::string& p : paragraphs)
                html += "<p class=\"body\">" + p + "</p>\n";
            writeFile(path, html + "</body></html>\n");
            break;
        }
        default: {
            path += ".docx";
            std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                              "2006/main\"><w:body>";
            for (const std::string& p : paragraphs)
                xml += "<w:p><w:r><w:t xml:space=\"preserve\">" + p + "</w:t></w:r></w:p>";
            WriteDocxArchive(path, xml + "<w:sectPr/></w:body></w:document>");
            break;
        }
        }
        m_documents.push_back(GeneratedDocument{path, occurrences});
    }

    static void writeFile(const std::string& path, const std::string& content)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path);
    }

    ScratchFolder m_folder;
    std::vector<GeneratedDocument> m_documents;
    std::uint64_t m_textBytes = 0;
    std::uint32_t m_seed = 20240601;
};

// `files` empty files, 100 to a folder in folders of 10 subfolders, named so
// that every tenth is not a document (.pdf) and the rest alternate .docx, .txt
// and .html.
class ListingTree final {
public:
    explicit ListingTree(int files) : m_folder("listbench")
    {
        for (int i = 0; i < files; ++i) {
            const std::string folder =
                m_folder.path() + "/g" + std::to_string(i / 1000) + "/h" + std::to_string(i / 100 % 10);
            if (i % 100 == 0)
                std::filesystem::create_directories(folder);
            const char* extension = i % 10 == 9  ? ".pdf"
                                    : i % 3 == 0 ? ".docx"
                                    : i % 3 == 1 ? ".txt"
                                                 : ".html";
            if (i % 10 != 9)
                ++m_documents;
            std::ofstream(folder + "/文件" + std::to_string(i) + extension);
        }
    }

    const std::string& root() const { return m_folder.path(); }
    int documents() const { return m_documents; }

private:
    ScratchFolder m_folder;
    int m_documents = 0;
};

} // namespace lindora::bench
