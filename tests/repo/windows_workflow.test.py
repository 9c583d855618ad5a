"""The Windows runner's workflow, which cannot run here: it parses as YAML, has the shape of a
GitHub Actions workflow, and every step it names exists in the project — its scripts, their
steps and parameters, the build preset, the files it uploads."""

import json
import re
import sys
import unittest
from pathlib import Path

import yaml

ROOT = Path(__file__).resolve().parents[2]
WORKFLOW = ROOT / ".github" / "workflows" / "windows.yml"
RUNNER = ROOT / "scripts" / "windows-runner.ps1"
KNOWN_ACTIONS = {"actions/checkout@v4", "actions/upload-artifact@v4", "actions/download-artifact@v4"}


def steps(workflow, job):
    return workflow["jobs"][job]["steps"]


def run_lines(workflow):
    for job in workflow["jobs"].values():
        for step in job["steps"]:
            for line in step.get("run", "").splitlines():
                if line.strip():
                    yield line.strip()


class WindowsWorkflow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workflow = yaml.safe_load(WORKFLOW.read_text(encoding="utf-8"))

    def test_builds_on_linux_then_runs_on_windows(self):
        jobs = self.workflow["jobs"]
        self.assertEqual(set(jobs), {"build", "run"})
        self.assertIn("ubuntu", jobs["build"]["runs-on"])
        self.assertIn("windows", jobs["run"]["runs-on"])
        self.assertEqual(jobs["run"]["needs"], "build")
        # YAML 1.1 reads a bare "on" as true; either way the triggers are there.
        triggers = self.workflow.get("on", self.workflow.get(True))
        self.assertIn("push", triggers)

    def test_uses_only_known_actions(self):
        for job in self.workflow["jobs"].values():
            for step in job["steps"]:
                self.assertTrue("uses" in step or "run" in step, step)
                if "uses" in step:
                    self.assertIn(step["uses"], KNOWN_ACTIONS)

    def test_every_script_and_preset_it_names_exists(self):
        presets = {p["name"] for p in json.loads((ROOT / "CMakePresets.json").read_text())["configurePresets"]}
        for line in run_lines(self.workflow):
            for script in re.findall(r"scripts/[\w.-]+", line):
                self.assertTrue((ROOT / script).is_file(), script)
            for preset in re.findall(r"--preset (\w+)", line):
                self.assertIn(preset, presets, line)

    def test_runner_steps_and_parameters_are_those_the_script_declares(self):
        script = RUNNER.read_text(encoding="utf-8")
        declared = set(re.findall(r"\[ValidateSet\(([^)]*)\)\]", script)[0].replace("'", "").replace(" ", "").split(","))
        parameters = set(re.findall(r"\]\$(\w+)", script))
        used = [line for line in run_lines(self.workflow) if "windows-runner.ps1" in line]
        self.assertEqual(len(used), 2)
        for line in used:
            self.assertIn(re.search(r"-Step ([\w-]+)", line).group(1), declared)
            for name in re.findall(r" -(\w+) ", line + " "):
                self.assertIn(name, parameters, line)
        self.assertEqual({re.search(r"-Step ([\w-]+)", line).group(1) for line in used}, declared)

    def test_uploads_what_the_windows_job_reads(self):
        uploaded = next(s for s in steps(self.workflow, "build") if s.get("uses", "").startswith("actions/upload"))
        downloaded = next(s for s in steps(self.workflow, "run") if s.get("uses", "").startswith("actions/download"))
        self.assertEqual(uploaded["with"]["name"], downloaded["with"]["name"])
        for path in uploaded["with"]["path"].split():
            self.assertTrue(path.startswith(downloaded["with"]["path"] + "/"), path)
        report = next(s for s in steps(self.workflow, "run") if s.get("with", {}).get("name") == "self-check-report")
        self.assertIn("-Report " + report["with"]["path"], " ".join(run_lines(self.workflow)))


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False, verbosity=1).result.wasSuccessful() else 1)
