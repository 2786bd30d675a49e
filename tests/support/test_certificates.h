// Certificates made for one test run with openssl, in a folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/text_and_files.h"

// The certificates of one run: a CA the test trusts, and server certificates for 127.0.0.1 signed by
// it (an EC key, and RSA keys of 1024 and 2048 bits), for another name signed by it, and for 127.0.0.1
// signed by nobody but itself.
class Certificates {
public:
    Certificates()
    {
        MakeKeyAndCertificate("ca", "/CN=Test CA", {});
        MakeSigned("good", "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1,DNS:localhost");
        MakeSigned("rsa-1024", "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1", {"rsa:1024"});
        MakeSigned("rsa-2048", "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1", {"rsa:2048"});
        MakeSigned("wrong-name", "/CN=elsewhere.invalid", "subjectAltName=DNS:elsewhere.invalid");
        MakeKeyAndCertificate("self-signed", "/CN=127.0.0.1", {"-addext", "subjectAltName=IP:127.0.0.1"});
    }

    std::string Path(const std::string& name, const char* suffix) const { return folder_.Path() + "/" + name + suffix; }

private:
    void MakeKeyAndCertificate(const std::string& name, const std::string& subject, std::vector<std::string> extra)
    {
        std::vector<std::string> argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", Path(name, ".key"),
                                         "-out", Path(name, ".pem"), "-days", "2", "-subj", subject};
        argv.insert(argv.end(), extra.begin(), extra.end());
        CommandOutput(argv);
        EXPECT_FALSE(ReadFile(Path(name, ".pem")).empty()) << "openssl made no " << name << " certificate";
    }

    void MakeSigned(const std::string& name, const std::string& subject, const std::string& altNames,
                    std::vector<std::string> key = {"ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"})
    {
        std::vector<std::string> argv = {"openssl", "req", "-new", "-newkey"};
        argv.insert(argv.end(), key.begin(), key.end());
        argv.insert(argv.end(), {"-nodes", "-keyout", Path(name, ".key"), "-out", Path(name, ".csr"), "-subj", subject});
        CommandOutput(argv);
        std::ofstream(Path(name, ".ext")) << "basicConstraints=CA:FALSE\n" << altNames << "\n";
        CommandOutput({"openssl", "x509", "-req", "-in", Path(name, ".csr"), "-CA", Path("ca", ".pem"), "-CAkey",
                       Path("ca", ".key"), "-CAcreateserial", "-out", Path(name, ".pem"), "-days", "2", "-extfile",
                       Path(name, ".ext")});
        EXPECT_FALSE(ReadFile(Path(name, ".pem")).empty()) << "openssl made no " << name << " certificate";
    }

    TemporaryFolder folder_;
};
