"""The report of `varnock verify --json`, read by Python's json module: its
members and their types, for a valid signature, a time-stamped one and a
tampered document."""

import json
import subprocess

from conftest import HOST

CERTIFICATE_KEYS = {"subject": str, "issuer": str, "serial": str, "uid": str, "notBefore": str,
                    "notAfter": str}
CHAIN_KEYS = {"subject": str, "notBefore": str, "notAfter": str, "revocation": str}
REVOCATIONS = {"good", "revoked", "unknown", "offline", "not checked"}


def report(document, signature, *options):
    run = subprocess.run([HOST, "verify", "--json", *options, document, signature],
                         capture_output=True)
    assert run.returncode in (0, 1), run.stderr
    text = run.stdout.decode("utf-8")  # strict: the report is UTF-8
    assert text.endswith("\n") and text.count("\n") == 1
    return run.returncode, json.loads(text)


def check_members(value, keys):
    assert isinstance(value, dict)
    for key, kind in keys.items():
        assert isinstance(value[key], kind), key


def check_schema(value):
    assert set(value) == {"valid", "message", "signers", "certificates"}
    assert isinstance(value["valid"], bool)
    assert isinstance(value["message"], str)
    assert (value["message"] == "") == value["valid"]
    assert isinstance(value["signers"], list) and isinstance(value["certificates"], list)
    for signer in value["signers"]:
        assert set(signer) - {"timeStamp"} == {"subject", "issuer", "serial", "uid",
                                               "signingTime", "digestAlgorithm", "chain"}
        check_members(signer, {"subject": str, "issuer": str, "serial": str, "uid": str,
                               "digestAlgorithm": str, "chain": list})
        assert signer["signingTime"] is None or isinstance(signer["signingTime"], str)
        if "timeStamp" in signer:
            assert set(signer["timeStamp"]) == {"time", "tsa"}
            assert isinstance(signer["timeStamp"]["tsa"], str)
        for link in signer["chain"]:
            check_members(link, CHAIN_KEYS)
            assert link["revocation"] in REVOCATIONS or link["revocation"].startswith("error ")
    for certificate in value["certificates"]:
        assert set(certificate) == set(CERTIFICATE_KEYS)
        check_members(certificate, CERTIFICATE_KEYS)


def test_a_valid_signature_reports_its_signer_and_chain(pki, tmp_path):
    document = tmp_path / "doc.txt"
    document.write_text("A document.\n")
    subprocess.run([HOST, "sign", "--no-validate", "--cert", pki.signer, document], check=True,
                   capture_output=True)
    code, value = report(document, f"{document}.sig", "--no-revocation")
    check_schema(value)
    assert code == 0 and value["valid"] is True and value["message"] == ""
    [signer] = value["signers"]
    assert "#" + signer["uid"] == pki.signer
    assert signer["subject"] == "Test Signer, Test"
    assert signer["issuer"] == "Test GOST CA"
    assert signer["signingTime"].endswith("Z")
    assert [link["subject"] for link in signer["chain"]] == ["Test Signer, Test", "Test GOST CA"]
    assert {link["revocation"] for link in signer["chain"]} == {"not checked"}
    assert len(value["certificates"]) == 2


def test_a_tampered_document_is_reported_invalid_with_the_message(pki, tmp_path):
    document = tmp_path / "doc.txt"
    document.write_text("A document.\n")
    subprocess.run([HOST, "sign", "--no-validate", "--cert", pki.signer, document], check=True,
                   capture_output=True)
    document.write_text("A document!\n")
    code, value = report(document, f"{document}.sig", "--no-revocation")
    check_schema(value)
    assert code == 1 and value["valid"] is False
    assert value["message"] == "ЭП не соответствует файлу."
    assert len(value["signers"]) == 1


def test_what_is_no_signature_has_no_signers(pki, tmp_path):
    document = tmp_path / "doc.txt"
    document.write_text("A document.\n")
    code, value = report(document, document, "--no-revocation")
    check_schema(value)
    assert code == 1 and value["signers"] == [] and value["certificates"] == []
