"""A throwaway profile and GOST authority and signer for the module's tests.

The profile variables are set before the library is first loaded, so every
object of the session works in the session's temporary folders."""

import atexit
import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

_session = pathlib.Path(tempfile.mkdtemp(prefix="varnock-python-"))
atexit.register(shutil.rmtree, _session, ignore_errors=True)
for variable, folder in (("VARNOCK_USER_PROFILE", "user"), ("VARNOCK_MACHINE_PROFILE", "machine"),
                         ("XDG_DATA_HOME", "data"), ("TMPDIR", "tmp"), ("HOME", "home")):
    (_session / folder).mkdir()
    os.environ[variable] = str(_session / folder)
os.environ.setdefault("VARNOCK_UI", "none")
# Every call of the session, the module's and the host's, goes to one log.
LOG = _session / "varnock.log"
os.environ["VARNOCK_LOG"] = str(LOG)

BUILD = pathlib.Path(os.environ["VARNOCK_BUILD_DIR"])
HOST = BUILD / "bin" / "varnock"

_GOST_CONF = """openssl_conf = o
[o]
engines = e
[e]
gost = g
[g]
engine_id = gost
default_algorithms = ALL
"""


class Pki:
    """A GOST R 34.10-2012 authority in ROOT and a signer with its key in MY."""

    def __init__(self, folder: pathlib.Path):
        self.folder = folder
        (folder / "gost.cnf").write_text(_GOST_CONF)
        self.ca = folder / "ca.pem"
        self.openssl("genpkey", "-algorithm", "gost2012_256", "-pkeyopt", "paramset:A",
                     "-out", folder / "ca.key")
        # The authority outlives its signer, so that the signer's validity nests in it however
        # long the two take to make.
        self.openssl("req", "-x509", "-new", "-key", folder / "ca.key", "-subj", "/CN=Test GOST CA",
                     "-days", "60", "-addext", "basicConstraints=critical,CA:TRUE",
                     "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-out", self.ca)
        self.openssl("genpkey", "-algorithm", "gost2012_256", "-pkeyopt", "paramset:A",
                     "-out", folder / "signer.key")
        self.openssl("req", "-new", "-key", folder / "signer.key", "-subj", "/CN=Test Signer/O=Test",
                     "-out", folder / "signer.csr")
        (folder / "signer.ext").write_text("keyUsage=critical,digitalSignature,nonRepudiation,"
                                           "keyEncipherment\n")
        self.openssl("x509", "-req", "-in", folder / "signer.csr", "-CA", self.ca, "-CAkey",
                     folder / "ca.key", "-CAcreateserial", "-days", "30", "-extfile",
                     folder / "signer.ext", "-out", folder / "signer.pem")
        self.password = folder / "password"
        self.password.write_text("pfx-secret-7Qz\n")
        self.openssl("pkcs12", "-export", "-in", folder / "signer.pem", "-inkey",
                     folder / "signer.key", "-passout", f"file:{self.password}",
                     "-out", folder / "signer.pfx")
        subprocess.run([HOST, "profile", "import", "ROOT", self.ca], check=True,
                       capture_output=True)
        subprocess.run([HOST, "profile", "import-pfx", "--password-file", self.password,
                        folder / "signer.pfx"], check=True, capture_output=True)
        listed = subprocess.run([HOST, "profile", "list", "MY"], check=True, capture_output=True,
                                text=True).stdout
        self.signer = "#" + listed.split("\t")[0]
        self.pfx = folder / "signer.pfx"

    def openssl(self, *arguments):
        environment = dict(os.environ, OPENSSL_CONF=str(self.folder / "gost.cnf"))
        return subprocess.run(["openssl", *map(str, arguments)], check=True, capture_output=True,
                              env=environment)

    def verify(self, document: pathlib.Path, signature: pathlib.Path):
        self.openssl("cms", "-verify", "-binary", "-inform", "DER", "-in", signature, "-content",
                     document, "-CAfile", self.ca, "-purpose", "any", "-out", os.devnull)


@pytest.fixture(scope="session")
def pki():
    folder = _session / "pki"
    folder.mkdir()
    return Pki(folder)
