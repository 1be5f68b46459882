"""The module as Python expects of it: other threads run while a call is in
the library, members say what they are and take keywords and path objects,
failures name the argument, a batch is a context manager, and the stub
beside the module matches it."""

import ast
import http.server
import inspect
import os
import pathlib
import pydoc
import re
import threading

import conftest

import pytest
import varnock


def test_another_thread_runs_while_a_call_is_in_the_library(tmp_path):
    # The hashed file is open only within the call: a thread that sees it open ran during it.
    document = tmp_path / "large.bin"
    with open(document, "wb") as sparse:
        sparse.truncate(512 * 1024 * 1024)
    seen_open = 0
    counted = 0
    started = threading.Event()
    done = threading.Event()

    def count():
        nonlocal seen_open, counted
        while not done.is_set():
            counted += 1
            started.set()
            for descriptor in os.listdir("/proc/self/fd"):
                try:
                    if os.readlink(f"/proc/self/fd/{descriptor}") == str(document):
                        seen_open += 1
                except OSError:
                    pass

    counter = threading.Thread(target=count)
    counter.start()
    started.wait()
    try:
        digest = varnock.create("signer").hashFile(document)
    finally:
        done.set()
        counter.join()
    assert re.fullmatch("[0-9a-f]+", digest)
    assert seen_open > 0 and counted > seen_open


class _DocumentServer(http.server.ThreadingHTTPServer):
    """Serves one document and keeps what is posted to it, on loopback."""

    def __init__(self, document: bytes):
        self.document = document
        self.posted = []
        super().__init__(("127.0.0.1", 0), _DocumentHandler)


class _DocumentHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(len(self.server.document)))
        self.end_headers()
        self.wfile.write(self.server.document)

    def do_POST(self):
        self.server.posted.append((self.path, self.rfile.read(int(self.headers["Content-Length"]))))
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *arguments):
        pass


def test_sign_uri_fetches_from_and_posts_to_a_server_of_the_same_process(pki, tmp_path):
    server = _DocumentServer(b"served by the signing process itself\n")
    serving = threading.Thread(target=server.serve_forever)
    serving.start()
    try:
        base = f"http://127.0.0.1:{server.server_address[1]}"
        varnock.create("signer").signURI(f"{base}/document.txt", f"{base}/document.txt.sig",
                                         pki.signer, AValidate=False)
    finally:
        server.shutdown()
        serving.join()
        server.server_close()
    assert [path for path, _ in server.posted] == ["/document.txt.sig"]
    (tmp_path / "document.txt").write_bytes(server.document)
    (tmp_path / "document.txt.sig").write_bytes(server.posted[0][1])
    pki.verify(tmp_path / "document.txt", tmp_path / "document.txt.sig")


def test_a_member_shows_its_signature_and_documentation():
    signer = varnock.create("signer")
    text = pydoc.render_doc(signer.signFile, renderer=pydoc.plaintext)
    assert "signFile(AFilePath: str | os.PathLike[str], ASigFilePath" in text
    assert "AValidate: bool = True, ATSS_URL: str | os.PathLike[str] = '') -> str" in text
    assert "Создать отделенную электронную подпись для файла" in text
    signature = inspect.signature(signer.selectCertificate)
    assert signature.parameters["ATitle"].default == "Выберите сертификат ключа ЭП"
    assert inspect.signature(signer.signURI).return_annotation is None
    assert signer.signFile.__name__ == "signFile" and signer.signFile.__qualname__ == "Isigner.signFile"
    assert "batch" in dir(signer) and "signFile" in dir(signer)


def test_arguments_go_by_the_type_information_s_names_and_as_path_objects(pki, tmp_path):
    document = tmp_path / "document.txt"
    document.write_text("signed by keyword\n")
    signature = tmp_path / "document.txt.sig"
    signer = varnock.create("signer")
    assert signer.signFile(ASigner=pki.signer, AFilePath=document, ASigFilePath=signature,
                           AValidate=False) == ""
    pki.verify(document, signature)
    checker = varnock.create("checker")
    # A parameter left out before a named one takes its declared default.
    assert checker.extractSignerName(signature, ACertIndex=0) == \
        checker.extractSignerName(str(signature), True, 0)
    assert signer.hashFile(document, AddInfo="") == signer.hashFile(str(document))
    checker.tslFilePath = tmp_path / "tsl.xml"
    assert checker.tslFilePath == str(tmp_path / "tsl.xml")


class _BytesPath:
    def __fspath__(self):
        return b"/tmp"


@pytest.mark.parametrize("call, error, message", [
    (lambda h: h.fileExists(b"/tmp"), TypeError,
     "fileExists() argument 'APath' must be str, a path, int, float, bool or None, not bytes"),
    (lambda h: h.fileExists(_BytesPath()), TypeError,
     "fileExists() argument 'APath' must be str, a path, int, float, bool or None, "
     "not a path of bytes"),
    (lambda h: h.fileExists([]), TypeError, "fileExists() argument 'APath' must be str"),
    (lambda h: h.copyFiles("a", ADestIsDir=True), TypeError,
     "copyFiles() missing required argument 'ADestPath'"),
    (lambda h: h.fileExists(APath="a", AFile="b"), TypeError,
     "fileExists() got an unexpected keyword argument 'AFile'"),
    (lambda h: h.fileExists("a", APath="a"), TypeError,
     "fileExists() got multiple values for argument 'APath'"),
    (lambda h: h.fileExists("a", "b"), TypeError, "fileExists() takes at most 1 arguments (2 given)"),
    (lambda h: h.fileExists("/tmp/\udc80"), UnicodeEncodeError,
     "surrogates not allowed in fileExists() argument 'APath'"),
    (lambda h: h.fileExists(pathlib.PurePosixPath("/tmp/\udc80")), UnicodeEncodeError,
     "surrogates not allowed in fileExists() argument 'APath'"),
])
def test_a_refused_argument_is_named_with_the_reason(call, error, message):
    with pytest.raises(error) as raised:
        call(varnock.create("helper"))
    assert message in str(raised.value)


def test_a_lone_surrogate_in_a_property_is_named():
    checker = varnock.create("checker")
    with pytest.raises(ValueError, match="surrogates not allowed in property 'tslFilePath'"):
        checker.tslFilePath = "\ud800"


def test_a_batch_is_a_context_manager_that_ends_whatever_ends_its_block(pki, tmp_path):
    signer = varnock.create("signer")
    documents = []
    with signer.batch(pki.signer, AValidate=False) as batch:
        for number in range(3):
            document = tmp_path / f"document-{number}.txt"
            document.write_text(f"batch document {number}\n")
            assert batch.sign(document, f"{document}.sig") == ""
            documents.append(document)
    for document in documents:
        pki.verify(document, f"{document}.sig")
    outside = tmp_path / "outside.txt"
    outside.write_text("no batch\n")
    with pytest.raises(KeyError):
        with signer.batch(pki.signer, False) as batch:
            assert batch.sign(outside, f"{outside}.sig") == ""
            raise KeyError("left")
    # afterBatchSigning ran on the way out: the signer has no task left.
    assert signer.batchSign(pki.signer, str(outside), f"{outside}.again.sig") != ""
    with pytest.raises(varnock.AutomationError) as raised:
        with signer.batch("#" + "0" * 32, False):
            pytest.fail("a batch whose signer is unknown is entered")
    assert raised.value.description != "" and raised.value.hresult is None


def test_the_version_is_the_project_s():
    project = (pathlib.Path(os.environ["VARNOCK_SOURCE_DIR"]) / "CMakeLists.txt").read_text()
    assert varnock.__version__ == re.search(r"project\(Varnock VERSION (\S+)", project)[1]


def test_the_stub_beside_the_module_declares_each_member_as_the_module_does():
    stub = pathlib.Path(varnock.__file__).with_name("varnock.pyi")
    tree = ast.parse(stub.read_text())
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    for class_name in varnock.classes():
        instance = varnock.create(class_name)
        interface = repr(instance).removeprefix("<varnock.Object ").removesuffix(">")
        declared = {node.name: node for node in classes["_" + interface].body
                    if isinstance(node, ast.FunctionDef)}
        for name in dir(instance):
            member = getattr(instance, name)
            if not isinstance(member, varnock.Member):
                continue
            names = [argument.arg for argument in declared[name].args.args]
            assert names == ["self", *inspect.signature(member).parameters], name
