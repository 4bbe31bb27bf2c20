/*
 * Stores and lists the rows of build_commit, which tie a build of a history to its commit, failed
 * builds included.
 */
#include "tools/sweep/store/sqlite.h"
#include "tools/sweep/store/store.h"

// The builds of a history and the commits they come from.

namespace sweep {

void store::put_commit_build(const commit_build& b)
{
    // OR REPLACE deletes a row that clashes on build or on commit_hash, which is UNIQUE: commit c
    // stored under build x and then under y leaves just y's row.
    sql::statement st(db,
                      "INSERT OR REPLACE INTO build_commit (build, commit_hash, commit_time_utc, subject, position, "
                      "build_status, build_error) VALUES (:b, :h, :t, :s, :p, :st, :e)");
    st.bind(":b", b.build)
        .bind(":h", b.commit_hash)
        .bind(":t", b.commit_time_utc)
        .bind(":s", b.subject)
        .bind(":p", b.position)
        .bind(":st", b.built ? "ok" : "failed")
        .bind(":e", b.build_error)
        .run();
}

std::vector<commit_build> store::commit_builds()
{
    // The build name breaks ties of position, so the order is the same in each call.
    sql::statement st(db,
                      "SELECT build, commit_hash, commit_time_utc, subject, position, build_status, build_error "
                      "FROM build_commit ORDER BY position, build");
    std::vector<commit_build> builds;
    while (st.step()) {
        commit_build b;
        b.build = st.text(0);
        b.commit_hash = st.text(1);
        b.commit_time_utc = st.text(2);
        b.subject = st.text(3);
        b.position = st.integer(4);
        b.built = st.text(5) == "ok";
        b.build_error = st.opt_text(6);
        builds.push_back(std::move(b));
    }
    return builds;
}

}  // namespace sweep
