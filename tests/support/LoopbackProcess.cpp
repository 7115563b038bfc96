/*
 * Starts the script under python3 with its standard input and output piped, blocks until the
 * child's first output line, and takes that line as the port. If the line never comes or is not a
 * positive number, the constructor kills and reaps the child before throwing, so no process is
 * left behind. The destructor closes the pipe, signals and waits, so the child has ended before
 * the object is gone.
 */
#include "LoopbackProcess.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

LoopbackProcess::LoopbackProcess(const std::string& script, const std::vector<std::string>& arguments)
{
    std::string path = std::string(QUILLORBIT_SOURCE_DIR) + "/" + script;
    std::vector<const char*> argv { "/usr/bin/python3", path.c_str() };
    for (auto& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    m_process = g_subprocess_newv(argv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDIN_PIPE), &error);
    if (!m_process) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot start " + script + ": " + message);
    }
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
    char* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    g_object_unref(lines);
    // std::atoi gives 0 for text that is not a number, so one check covers both a closed stream
    // and a line such as "ready".
    m_port = line ? std::atoi(line) : 0;
    g_free(line);
    if (m_port <= 0) {
        g_subprocess_force_exit(m_process);
        g_subprocess_wait(m_process, nullptr, nullptr);
        g_clear_object(&m_process);
        throw std::runtime_error(script + " printed no port");
    }
}

LoopbackProcess::~LoopbackProcess()
{
    if (!m_process)
        return;
    // Closing stdin first lets the script end by its own rule; SIGTERM covers a script that does
    // not.
    g_output_stream_close(g_subprocess_get_stdin_pipe(m_process), nullptr, nullptr);
    g_subprocess_send_signal(m_process, SIGTERM);
    g_subprocess_wait(m_process, nullptr, nullptr);
    g_object_unref(m_process);
}
