// The real program stopped by strace at one call, so that a test can act
// while it waits (another program changing the file, a link switched), then
// let go on: a race made deterministic.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "child_wait.h"
#include "test_support.h"

// The run, stopped by strace as one call (its when-th; traced, the calls
// strace shows, that call when empty) ends; its standard error is kept
// apart from its output.
// Further injections ("unlinkat:error=EIO") may make other calls fail;
// their calls must be among those traced.
struct PausedRun {
    PausedRun(const std::vector<std::string>& env, const std::string& call, int when = 1,
              const std::string& traced = "", const std::vector<std::string>& injections = {})
        : PausedRun({VelktagBinary, "/Z1"}, env, StopAt(call, when, traced, injections))
    {
        WaitForStop();
    }
    // Any program (argv[0] a full path) under strace with those options,
    // one of which stops it; not waited for: WaitForStop.
    PausedRun(const std::vector<std::string>& program, const std::vector<std::string>& env,
              const std::vector<std::string>& options)
    {
        char outName[] = "/tmp/vtidoutXXXXXX";
        out = mkstemp(outName);
        unlink(outName);
        char errName[] = "/tmp/vtiderrXXXXXX";
        err = mkstemp(errName);
        unlink(errName);
        log = scratch.path + "/trace";
        std::vector<std::string> args{"/usr/bin/strace", "-f", "-qq", "-y", "-o", log};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), program.begin(), program.end());
        std::vector<std::string> environment(env);
        std::vector<char*> argv = ExecArray(args), envp = ExecArray(environment);
        tracer = fork();
        if (tracer == 0) {
            dup2(out, 1);
            dup2(err, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    static std::vector<std::string> StopAt(const std::string& call, int when, const std::string& traced,
                                           const std::vector<std::string>& injections)
    {
        std::vector<std::string> options{"-e", "trace=" + (traced.empty() ? call : traced), "-e",
                                         "inject=" + call + ":signal=SIGSTOP:when=" + std::to_string(when)};
        for (const std::string& injection : injections)
            options.insert(options.end(), {"-e", "inject=" + injection});
        return options;
    }
    // Waits up to ten seconds for the stop: whether it came.
    bool WaitForStop()
    {
        for (int wait = 0; wait < 1000 && !Stopped(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Stopped();
    }
    PausedRun(const PausedRun&) = delete;
    PausedRun& operator=(const PausedRun&) = delete;
    ~PausedRun()
    {
        if (tracer > 0) {
            if (program > 0)
                kill(program, SIGCONT);
            WaitForChild(tracer);
        }
        close(out);
        close(err);
    }
    bool Stopped()
    {
        std::string trace = ReadBytes(log);
        size_t stop = trace.find("--- stopped by SIGSTOP ---");
        if (stop == std::string::npos)
            return false;
        program = std::atoi(trace.c_str() + trace.rfind('\n', stop) + 1);
        return program > 0;
    }
    // Lets the program go on: its output.
    std::string Continue()
    {
        kill(program, SIGCONT);
        status = WaitForChild(tracer);
        tracer = -1;
        return ReadFromStart(out);
    }
    // What the run said on standard error, once it has ended.
    std::string Errors() const { return ReadFromStart(err); }
    TempDir scratch;
    std::string log;
    pid_t tracer = -1;
    pid_t program = -1;
    int out = -1;
    int err = -1;
    int status = -1;
};

