#!/usr/bin/env python3
"""Signs a table of requests with Korvel's signer and with botocore, and fails on any difference.

Usage: compare_with_botocore.py PATH/TO/signing_cases_tool

Covers the S3 object GET (and HEAD) headers (keys with spaces, parentheses, non-ASCII letters, "~"),
the general signer (a Pinpoint PutEvents POST and friends) and the S3 POST policy.
"""
import base64
import datetime
import json
import subprocess
import sys
import types
from urllib.parse import quote

import botocore.auth
from botocore.auth import S3SigV4Auth, S3SigV4PostAuth, SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

CREDENTIALS = {
    "accessKeyId": "ASIAKORVELEXAMPLE",
    "secretAccessKey": "kvSecret/Example+Key0123456789abcdefghij",
    "sessionToken": "IQoJb3JpZ2luX2VjEJr//////////wEaCWV1LXdlc3QtMiJHMEUCIQ+token/with==",
    "identityId": "eu-west-2:6f0c1c6e-0000-4000-8000-000000000001",
}
BUCKET_HOST = "korvel-library.s3.eu-west-2.amazonaws.com"
USER = "v1/0f8fad5b-d9cb-469f-a165-70867728950e/"

S3_KEYS = [
    USER + "My Book (2).epub",
    USER + "\u00c9lodie \u2013 caf\u00e9 cr\u00e8me.epub",
    USER + "\u65e5\u672c\u8a9e\u306e\u672c.pdf",
    USER + "~notes~ v1.m4b",
    USER + "a+b=c&d;e,f.mp3",
    USER + "it's [draft] #1! @home $5 * 100%.pdf",
]
TIMES = ["2024-03-05T14:07:09.123Z", "2023-12-31T23:59:59.999Z"]


def s3_get_cases():
    cases = []
    for key in S3_KEYS:
        for host in (BUCKET_HOST, "127.0.0.1:9000"):
            cases.append({"kind": "s3get", "name": f"GET {key} on {host}", "host": host, "key": key,
                          "time": TIMES[len(cases) % 2], "credentials": CREDENTIALS})
    # A transcript's state is read by a HEAD, signed the same way with its own method.
    for key in S3_KEYS[:2]:
        cases.append({"kind": "s3get", "name": f"HEAD {key}.transcript", "method": "HEAD", "host": BUCKET_HOST,
                      "key": key + ".transcript", "time": TIMES[len(cases) % 2], "credentials": CREDENTIALS})
    return cases


def request_cases():
    events = json.dumps({"BatchItem": {"endpoint-1": {
        "Endpoint": {"Address": "", "Attributes": {"title": ["Caf\u00e9 \u65e5\u672c"]}},
        "Events": {"e1": {"EventType": "open_book", "Timestamp": "2024-03-05T14:07:09.123Z"}}}}},
        ensure_ascii=False)
    app = "/v1/apps/0123456789abcdef0123456789abcdef/events"
    json11 = [["Content-Type", "application/x-amz-json-1.1"]]
    rows = [
        ("Pinpoint PutEvents", "POST", "https://pinpoint.us-east-1.amazonaws.com" + app, json11,
         events, "mobiletargeting", "us-east-1", False),
        ("Pinpoint on a loopback port", "POST", "http://127.0.0.1:8123" + app, json11, events,
         "mobiletargeting", "us-east-1", False),
        ("AppSync GraphQL", "POST", "https://abc123.appsync-api.eu-west-2.amazonaws.com/graphql",
         [["Content-Type", "application/json"]], '{"query":"{ listBooks { title } }"}', "appsync",
         "eu-west-2", False),
        ("GET with query and dot segments", "GET",
         "https://example.amazonaws.com/a/./b/../c%20d//e?b=2&a=x%20y&a=1&empty=", [], "", "service",
         "us-east-1", False),
        ("S3 object through the general signer", "GET",
         "https://" + BUCKET_HOST + "/" + quote(S3_KEYS[0], safe="/~"), [], "", "s3", "eu-west-2", True),
    ]
    return [{"kind": "request", "name": name, "method": method, "url": url, "headers": headers,
             "body": body, "service": service, "region": region, "s3": s3, "time": TIMES[i % 2],
             "credentials": CREDENTIALS}
            for i, (name, method, url, headers, body, service, region, s3) in enumerate(rows)]


def policy_cases():
    rows = [
        (USER + "My_Book.epub", 1048576, "application/epub+zip"),
        (USER + "\u00c9t\u00e9_\u65e5\u672c.pdf", 199999999, "application/pdf"),
        (USER + 'say_"hi"_back\\slash.mp3', 1, "audio/mpeg"),
        (USER + "unknown.xyz", 5000, "binary/octet-stream"),
    ]
    return [{"kind": "policy", "name": f"policy for {key}", "key": key, "size": size,
             "contentType": content_type, "time": TIMES[i % 2], "credentials": CREDENTIALS}
            for i, (key, size, content_type) in enumerate(rows)]


def instant(iso):
    return datetime.datetime.strptime(iso, "%Y-%m-%dT%H:%M:%S.%fZ")


def freeze_botocore_clock(iso):
    """Makes botocore's signers read the case's instant (naive UTC, as botocore expects)."""
    now = instant(iso)
    if hasattr(botocore.auth, "get_current_datetime"):
        botocore.auth.get_current_datetime = lambda *args, **kwargs: now
    else:  # older botocore reads datetime.datetime.utcnow()
        class Frozen(datetime.datetime):
            @classmethod
            def utcnow(cls):
                return now
        botocore.auth.datetime = types.SimpleNamespace(datetime=Frozen)


def botocore_credentials():
    return Credentials(CREDENTIALS["accessKeyId"], CREDENTIALS["secretAccessKey"],
                       CREDENTIALS["sessionToken"])


def compact(authorization):
    return authorization.replace(", ", ",")


def check_s3_get(case, ours, fail):
    expected_path = "/" + "/".join(quote(piece, safe="~") for piece in case["key"].split("/"))
    if ours["path"] != expected_path:
        fail(f"path {ours['path']!r}, expected {expected_path!r}")
    scheme = "http" if ":" in case["host"] else "https"
    request = AWSRequest(method=case.get("method", "GET"), url=f"{scheme}://{case['host']}{expected_path}")
    freeze_botocore_clock(case["time"])
    S3SigV4Auth(botocore_credentials(), "s3", "eu-west-2").add_auth(request)
    names = [name for name, _ in ours["headers"]]
    if names != ["Authorization", "x-amz-content-sha256", "x-amz-date", "x-amz-security-token"]:
        fail(f"header names {names}")
    headers = dict(ours["headers"])
    if headers["Authorization"] != compact(request.headers["Authorization"]):
        fail(f"Authorization\n  ours:     {headers['Authorization']}\n"
             f"  botocore: {request.headers['Authorization']}")
    for name in ("X-Amz-Content-SHA256", "X-Amz-Date", "X-Amz-Security-Token"):
        if headers[name.lower()] != request.headers[name]:
            fail(f"{name} {headers[name.lower()]!r} != {request.headers[name]!r}")


def check_request(case, ours, fail):
    request = AWSRequest(method=case["method"], url=case["url"], data=case["body"].encode("utf-8"),
                         headers=dict(case["headers"]))
    freeze_botocore_clock(case["time"])
    signer = S3SigV4Auth if case["s3"] else SigV4Auth
    signer(botocore_credentials(), case["service"], case["region"]).add_auth(request)
    if ours["authorization"] != request.headers["Authorization"]:
        fail(f"Authorization\n  ours:     {ours['authorization']}\n"
             f"  botocore: {request.headers['Authorization']}")
    sent = {name.lower(): value for name, value in ours["headers"]}
    for name, value in request.headers.items():
        if sent.get(name.lower()) != value:
            fail(f"header {name}: ours {sent.get(name.lower())!r}, botocore {value!r}")


def check_policy(case, ours, fail):
    text = base64.b64decode(ours["base64"]).decode("utf-8")
    if text != ours["text"]:
        fail("Base64 does not decode to the policy text")
    now = instant(case["time"])
    expires = now + datetime.timedelta(minutes=15)
    expiration = expires.strftime("%Y-%m-%dT%H:%M:%S.") + f"{expires.microsecond // 1000:03d}Z"

    request = AWSRequest(method="POST", url="https://" + BUCKET_HOST + "/")
    request.context["s3-presign-post-fields"] = {"key": case["key"]}
    request.context["s3-presign-post-policy"] = {"expiration": expiration, "conditions": []}
    freeze_botocore_clock(case["time"])
    signer = S3SigV4PostAuth(botocore_credentials(), "s3", "eu-west-2")
    signer.add_auth(request)
    fields = request.context["s3-presign-post-fields"]

    expected = {"expiration": expiration, "conditions": [
        {"bucket": "korvel-library"},
        ["starts-with", "$key", case["key"]],
        ["content-length-range", 1, case["size"]],
        {"content-type": case["contentType"]},
        {"x-amz-credential": fields["x-amz-credential"]},
        {"x-amz-algorithm": "AWS4-HMAC-SHA256"},
        {"x-amz-date": fields["x-amz-date"]},
        {"x-amz-security-token": CREDENTIALS["sessionToken"]},
    ]}
    try:
        document = json.loads(text)
    except ValueError as error:
        fail(f"policy text is not JSON ({error})")
        return
    if document != expected:
        fail(f"policy document\n  ours:     {document}\n  expected: {expected}")
    for field, ours_value in (("x-amz-credential", ours["credential"]), ("x-amz-date", ours["date"])):
        if fields[field] != ours_value:
            fail(f"{field} {ours_value!r}, botocore {fields[field]!r}")
    botocore_signature = signer.signature(ours["base64"], request)
    if ours["signature"] != botocore_signature:
        fail(f"signature {ours['signature']}, botocore {botocore_signature}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.stdout.reconfigure(errors="backslashreplace")
    cases = s3_get_cases() + request_cases() + policy_cases()
    run = subprocess.run([sys.argv[1]], input=json.dumps({"cases": cases}).encode("utf-8"),
                         capture_output=True, check=True)
    results = json.loads(run.stdout)["results"]
    if len(results) != len(cases):
        sys.exit(f"{len(results)} results for {len(cases)} cases")

    checks = {"s3get": check_s3_get, "request": check_request, "policy": check_policy}
    failures = []
    failed_cases = 0
    for case, ours in zip(cases, results):
        problems = []
        checks[case["kind"]](case, ours, problems.append)
        print(("FAIL " if problems else "ok   ") + case["name"])
        failures += [f"{case['name']}: {problem}" for problem in problems]
        failed_cases += bool(problems)

    print(f"botocore {botocore.__version__}: {len(cases) - failed_cases} of {len(cases)} cases agree")
    for failure in failures:
        print("MISMATCH " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
