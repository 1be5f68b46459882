"""The varnock module as a Python script uses it: one object across calls,
values both ways, failures as AutomationError, judged by openssl and zipfile."""

import base64
import concurrent.futures
import errno
import os
import pathlib
import signal
import subprocess
import sys
import zipfile

import conftest

import pytest
import varnock

DISP_E_TYPEMISMATCH = 0x80020005


def test_a_batch_signed_through_one_signer_is_accepted_by_openssl(pki, tmp_path):
    signer = varnock.create("signer")
    signer.beforeBatchSigning(pki.signer, False)
    documents = []
    for number in range(1000):
        document = tmp_path / f"document-{number}.txt"
        document.write_text(f"document {number}\n" * (number + 1))
        assert signer.batchSign(pki.signer, str(document), f"{document}.sig") == ""
        documents.append(document)
    signer.afterBatchSigning(pki.signer)
    with concurrent.futures.ThreadPoolExecutor(4) as verifiers:
        list(verifiers.map(lambda document: pki.verify(document, f"{document}.sig"), documents))


def test_a_signature_is_verified_by_the_checker(pki, tmp_path):
    document = tmp_path / "document.txt"
    document.write_text("to be checked\n")
    signer = varnock.create("signer")
    assert signer.signFile(str(document), f"{document}.sig", pki.signer, False) == ""
    checker = varnock.create("checker")
    # "" means every check passed; the signer is told by extractSignerName.
    assert checker.testSign(str(document), f"{document}.sig", "", False, True) == ""
    assert "Test Signer" in checker.extractSignerName(f"{document}.sig", True, 0)
    document.write_text("changed\n")
    assert checker.testSign(str(document), f"{document}.sig", "", False, True) == "ЭП не соответствует файлу."


def test_encrypted_for_the_signer_and_decrypted_again(pki, tmp_path):
    document = tmp_path / "secret.txt"
    document.write_bytes(bytes(range(256)) * 100)
    cryptor = varnock.create("cryptor")
    assert cryptor.crypt(str(document), f"{document}.enc", pki.signer) == ""
    assert cryptor.decrypt(f"{document}.enc", str(tmp_path / "clear.txt")) == ""
    assert (tmp_path / "clear.txt").read_bytes() == document.read_bytes()


def test_a_path_holding_nul_is_refused_instead_of_cut(pki, tmp_path):
    document = tmp_path / "document.txt"
    document.write_text("secret\n")
    cryptor = varnock.create("cryptor")
    assert cryptor.crypt(str(document), str(tmp_path / "nul") + "\0evil.enc", pki.signer) == "123"
    assert not (tmp_path / "nul").exists()
    assert varnock.create("helper").getString(str(document) + "\0b") == ""


def test_an_archive_is_read_by_zipfile_and_extracted_again(tmp_path):
    source = tmp_path / "source"
    source.mkdir()
    for name in ("a.txt", "b.txt", "c.bin"):
        (source / name).write_text(name * 1000)
    archives = varnock.create("zipfile")
    assert archives.compress(str(source), "*.txt", str(tmp_path / "out.zip")) == ""
    with zipfile.ZipFile(tmp_path / "out.zip") as archive:
        assert sorted(archive.namelist()) == ["a.txt", "b.txt"]
        assert archive.read("a.txt") == b"a.txt" * 1000
    (tmp_path / "back").mkdir()
    assert archives.extract(str(tmp_path / "out.zip"), "*", str(tmp_path / "back")) == ""
    assert (tmp_path / "back" / "b.txt").read_text() == "b.txt" * 1000


@pytest.mark.parametrize("value", ["text", "", "Юникод"])
def test_a_property_keeps_what_is_put(value):
    checker = varnock.create("checker")
    checker.tslFilePath = value
    assert checker.tslFilePath == value


def test_a_refused_argument_raises_automation_error_with_its_index():
    helper = varnock.create("helper")
    with pytest.raises(varnock.AutomationError) as raised:
        helper.copyFiles("a", "b", "neither true nor false")
    assert raised.value.hresult == DISP_E_TYPEMISMATCH
    assert raised.value.argument == 3


def test_unknown_members_and_classes_and_values_are_refused():
    helper = varnock.create("helper")
    with pytest.raises(AttributeError):
        helper.noSuchMember
    with pytest.raises(ValueError):
        varnock.create("no such class")
    with pytest.raises(TypeError):
        helper.fileExists(b"bytes")


def test_the_log_shows_a_failed_signing_with_openssl_s_reason_and_no_secret(pki, tmp_path):
    document = tmp_path / "document.txt"
    document.write_text("signed with a damaged key\n")
    signer = varnock.create("signer")
    password = pki.password.read_text().strip()
    assert signer.signFileWithPfx(str(document), f"{document}.pfx.sig", str(pki.pfx), password) == ""
    keys = pathlib.Path(os.environ["VARNOCK_USER_PROFILE"]) / "keys"
    key_file = next(path for path in keys.rglob("*") if path.is_file())
    key = key_file.read_bytes()
    try:
        key_file.write_bytes(b"\x30\x03\x02\x01\x00")
        assert signer.signFile(str(document), f"{document}.sig", pki.signer, False) != ""
    finally:
        key_file.write_bytes(key)
    log = conftest.LOG.read_text()
    failing = [line for line in log.splitlines() if "platform failure" in line]
    assert any("80090005: d2i_PKCS8_PRIV_KEY_INFO: " in line for line in failing), failing
    assert "call signer.signFileWithPfx(" in log and "***" in log
    assert password not in log
    for secret in (key, (pki.folder / "signer.key").read_bytes()):
        assert base64.b64encode(secret[:24]).decode() not in log
    assert key.hex()[:32] not in log.replace(" ", "")


def test_a_crypt_ended_by_sigterm_leaves_no_named_temporary_file(pki, tmp_path):
    # The file system is told to have no unnamed files, so the envelope is written to a named
    # one; its source is a FIFO fed from here, so the script is surely writing when it is ended.
    source = tmp_path / "source.fifo"
    os.mkfifo(source)
    output = tmp_path / "out.enc"
    script = ("import sys, varnock\n"
              "varnock.create('cryptor').crypt(sys.argv[1], sys.argv[2], sys.argv[3])\n")
    # After what is preloaded already: a sanitizer's runtime must stay first.
    preloaded = os.environ.get("LD_PRELOAD", "").split()
    environment = dict(os.environ,
                       LD_PRELOAD=" ".join(preloaded + [str(conftest.BUILD / "lib" /
                                                            "libvarnock_write_failures.so")]),
                       VARNOCK_NO_UNNAMED_FILES="1")
    child = subprocess.Popen([sys.executable, "-c", script, str(source), str(output), pki.signer],
                             env=environment)
    try:
        # The child opens its source before its output; until then nobody reads.
        while True:
            try:
                fd = os.open(source, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as error:
                assert error.errno == errno.ENXIO and child.poll() is None
        os.set_blocking(fd, True)
        with open(fd, "wb") as feed:
            # All but the last block: once the pipe has taken it, the child waits for the rest.
            feed.write(bytes(range(256)) * (32 * 1024 - 1024))
            named = list(tmp_path.glob(".varnock-*.tmp"))
            assert len(named) == 1
            assert named[0].stat().st_mode & 0o7777 == 0o600
            child.send_signal(signal.SIGTERM)
            assert child.wait() == -signal.SIGTERM
    finally:
        child.kill()
        child.wait()
    assert sorted(path.name for path in tmp_path.iterdir()) == ["source.fifo"]
