#pragma once
// The per-file state of transfer runs and the record of one local file in an upload, export
// or unzip list.
#include <memory>
#include <string>

enum ZELTransferStatus : int {
    ZELTransferStatusNew = 0,
    ZELTransferStatusReady = 1,
    ZELTransferStatusDone = 2,
    ZELTransferStatusExists = 3,
    ZELTransferStatusReplace = 4,
    ZELTransferStatusSkipped = 5,
    ZELTransferStatusFailed = 6,
    ZELTransferStatusKeepBoth = 9,
    ZELTransferStatusImportFailed = 10,
    ZELTransferStatusPartlyDone = 11,  // an archive imported with some of its entries left out
};

class ZELFileDU {
public:
    const std::string& fileID() const { return fileID_; }
    void setFileID(std::string value) { fileID_ = std::move(value); }
    // Starts as the library item's package; an export run replaces it with the written file.
    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string value) { filePath_ = std::move(value); }
    const std::string& fileName() const { return fileName_; }
    void setFileName(std::string value) { fileName_ = std::move(value); }
    int status() const { return status_; }
    void setStatus(int value) { status_ = value; }
    bool selected() const { return selected_; }
    void setSelected(bool value) { selected_ = value; }

private:
    std::string fileID_;
    std::string filePath_;
    std::string fileName_;
    int status_ = ZELTransferStatusNew;
    bool selected_ = false;
};

using ZELFileDUPtr = std::shared_ptr<ZELFileDU>;
